// Tuple chains written by hand for the PC Card search tests, and the checks
// they share: the identification text and the pool left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "adapter_record.h"
#include "nt/ex.h"
#include "ntctl/pool.h"

namespace pccardtest {

using Bytes = std::vector<UCHAR>;

constexpr UCHAR kVersionTuple = 0x15;
constexpr UCHAR kDeviceTuple = 0x01;  // any tuple the search passes over
constexpr UCHAR kEndTuple = 0xFF;

inline Bytes Tuple(UCHAR code, const Bytes& body) {
  Bytes tuple{code, static_cast<UCHAR>(body.size())};
  tuple.insert(tuple.end(), body.begin(), body.end());
  return tuple;
}

inline void AppendText(Bytes& body, const std::string& text, bool terminated = true) {
  body.insert(body.end(), text.begin(), text.end());
  if (terminated) body.push_back(0);
}

// Version 4.1, the three strings and the list's end mark.
inline Bytes VersionBody(const std::string& manufacturer, const std::string& product, const std::string& information) {
  Bytes body{0x04, 0x01};
  AppendText(body, manufacturer);
  AppendText(body, product);
  AppendText(body, information);
  body.push_back(0xFF);
  return body;
}

inline Bytes Chain(std::initializer_list<Bytes> tuples, bool ended = true) {
  Bytes chain;
  for (const Bytes& tuple : tuples) chain.insert(chain.end(), tuple.begin(), tuple.end());
  if (ended) chain.insert(chain.end(), {kEndTuple, 0xFF});
  return chain;
}

inline Bytes CardChain(const std::string& product, const std::string& information) {
  return Chain({Tuple(kVersionTuple, VersionBody("Quillmark", product, information))});
}

// Tuples the search passes over, until the chain is `total` bytes long.
inline void PadTo(Bytes& chain, std::size_t total) {
  while (chain.size() < total) {
    const std::size_t room = total - chain.size();
    const std::size_t tuple = room > 129 ? 100 : room;  // a link above 127 would end the chain
    EXPECT_GE(tuple, 3u) << "no tuple fits the " << room << " bytes left";
    chain.insert(chain.end(), {kDeviceTuple, static_cast<UCHAR>(tuple - 2)});
    chain.insert(chain.end(), tuple - 2, 0x5A);
  }
}

// The text up to its NUL; a text without one inside the field fails.
inline std::string IdText(const AdapterRecord& record) {
  const void* nul = std::memchr(record.CardIdText, 0, sizeof record.CardIdText);
  EXPECT_NE(nul, nullptr) << "CardIdText has no NUL";
  return nul == nullptr ? std::string(record.CardIdText, sizeof record.CardIdText)
                        : std::string(record.CardIdText, static_cast<const char*>(nul) - record.CardIdText);
}

inline void SetStaleId(AdapterRecord& record) {
  std::memset(record.CardIdText, 'X', sizeof record.CardIdText);
}

inline std::map<ULONG, std::size_t> PoolSnapshot() { return ntctl::PoolSnapshot(); }

inline void ExpectPoolBackTo(const std::map<ULONG, std::size_t>& before) {
  EXPECT_TRUE(ntctl::PoolChangedSince(before).empty()) << ::testing::PrintToString(ntctl::PoolChangedSince(before));
}

}  // namespace pccardtest
