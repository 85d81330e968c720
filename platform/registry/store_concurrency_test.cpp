/*
 * Runs one Store under eight threads and then checks what is left in it. Six workers and a churn
 * thread change keys, while a saver turns the live store into text and loads that text into a
 * store of its own. The threads do not assert; they append messages to a list of faults, which the
 * main thread reads after joining them all. What the workers leave behind is predictable, so the
 * end of the test can compare exact counts and data.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "registry/regedit4.h"
#include "test_support.h"

namespace registry {
namespace {

// Widens char by char, which is right for ASCII text alone; the paths built here stay within it.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Several threads at once: each keeps its own subtree, all of them race on
// one key that another thread keeps deleting and creating again, and a saver
// takes whole copies. Every result must be one a single thread could see.
TEST(RegistryStoreConcurrency, StaysConsistentUnderConcurrentUse) {
  constexpr int kWorkers = 6;
  constexpr int kRounds = 300;
  Store store;
  // One list per thread, so no lock is needed: workers use 0 to 5, churn 6 and the saver 7. The
  // outer vector must not be resized while threads run, since workers hold references into it.
  std::vector<std::vector<std::string>> faults(kWorkers + 2);

  auto worker = [&](int id) {
    std::vector<std::string>& fault = faults[id];
    const std::u16string own = Wide("\\Registry\\Machine\\Stress\\T" + std::to_string(id));
    for (int round = 0; round < kRounds; ++round) {
      KeyHandle key;
      // Ten names are used in turn, so round 10 opens the K0 that round 0 left. As 10 is even,
      // K<n> meets rounds of the parity of n alone: odd names are deleted each time they are made,
      // even ones stay.
      const std::u16string path = own + Wide("\\K" + std::to_string(round % 10));
      if (store.CreateKey(path, key) != Result::Ok) fault.push_back("create failed");
      const Bytes data = DwordData(static_cast<std::uint32_t>(round));
      if (store.SetValue(key, u"v", TypeDword, data) != Result::Ok) fault.push_back("set failed");
      Value value;
      // Nobody else touches this subtree, so anything but the data just set is a fault. The other
      // spelling of the name also takes the lookup through case folding.
      if (store.QueryValue(key, u"V", value) != Result::Ok || value.data != data)
        fault.push_back("own value lost");
      if (round % 2 == 1 && store.DeleteKey(key) != Result::Ok) fault.push_back("delete failed");

      KeyHandle shared;
      const Result opened = store.OpenKey(u"\\Registry\\Machine\\Shared", shared);
      if (opened == Result::Ok) {
        const Result set = store.SetValue(shared, u"w", TypeDword, data);
        // Churn may delete the key between the open and this call, so KeyDeleted is a fair answer
        // here.
        if (set != Result::Ok && set != Result::KeyDeleted)
          fault.push_back(std::string("shared set: ") + ResultName(set));
        const Result read = store.QueryValue(shared, u"w", value);
        if (read != Result::Ok && read != Result::NotFound && read != Result::KeyDeleted) {
          fault.push_back(std::string("shared query: ") + ResultName(read));
        }
      } else if (opened != Result::NotFound) {
        fault.push_back(std::string("shared open: ") + ResultName(opened));
      }
    }
  };
  auto churn = [&] {
    for (int round = 0; round < kRounds; ++round) {
      KeyHandle key;
      // Workers open the shared key but neither create nor delete it, and add no subkeys, so both
      // calls must succeed in each round.
      if (store.CreateKey(u"\\Registry\\Machine\\Shared", key) != Result::Ok ||
          store.DeleteKey(key) != Result::Ok) {
        faults[kWorkers].push_back("churn failed");
      }
    }
  };
  auto saver = [&] {
    for (int round = 0; round < 30; ++round) {
      Store copy;
      // A key caught half changed could give text that the loader refuses. Loading into a private
      // store keeps the check from disturbing the shared one.
      const LoadResult result = LoadRegedit4(copy, SaveRegedit4(store));
      if (!result.ok) faults[kWorkers + 1].push_back("saved text refused: " + result.message);
    }
  };

  std::vector<std::thread> threads;
  for (int id = 0; id < kWorkers; ++id) threads.emplace_back(worker, id);
  threads.emplace_back(churn);
  threads.emplace_back(saver);
  for (std::thread& thread : threads) thread.join();

  for (std::size_t id = 0; id < faults.size(); ++id) {
    // The message after << is evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(faults[id].empty()) << "thread " << id << ": " << faults[id].front();
  }
  // Even rounds keep their key; the last even round for K<n> is the last
  // value it holds.
  for (int id = 0; id < kWorkers; ++id) {
    KeyHandle own;
    ASSERT_EQ(store.OpenKey(Wide("\\Registry\\Machine\\Stress\\T" + std::to_string(id)), own), Result::Ok);
    KeyInfo info;
    ASSERT_EQ(store.QueryKeyInfo(own, info), Result::Ok);
    // K0, K2, K4, K6 and K8 remain.
    EXPECT_EQ(info.subkeys, 5u) << "thread " << id;
    for (int n = 0; n < 10; n += 2) {
      KeyHandle key;
      Value value;
      ASSERT_EQ(store.OpenKey(own, Wide("K" + std::to_string(n)), key), Result::Ok);
      ASSERT_EQ(store.QueryValue(key, u"v", value), Result::Ok);
      // With 300 rounds, K4 was last written in round 294, which is 300 - 10 + 4.
      EXPECT_EQ(value.data, DwordData(static_cast<std::uint32_t>(kRounds - 10 + n)))
          << "thread " << id << " K" << n;
    }
  }
}

}  // namespace
}  // namespace registry
