// One message being built: a buffer from the pool, elements appended in
// order until one does not fit, after which nothing more is added. The
// buffer is freed unless the finished message is taken.
#pragma once

#include "capi_params.h"
#include "dl_message.h"
#include "l3_message.h"
#include "ntdef.h"
#include "q931_codes.h"

class MessageBuilder {
 public:
  explicit MessageBuilder(const L3CallRecord* call) : message_(L3MsgAlloc(call)) {}
  ~MessageBuilder() { L3MsgFree(message_); }
  MessageBuilder(const MessageBuilder&) = delete;
  MessageBuilder& operator=(const MessageBuilder&) = delete;

  bool HasBuffer() const { return message_ != nullptr; }

  void Header(UCHAR type, USHORT callReference) { L3MsgHeader(message_, type, static_cast<UCHAR>(callReference)); }

  void Element(UCHAR identifier, UCHAR length, const UCHAR* contents) {
    fits_ = fits_ && L3MsgAddIe(message_, identifier, length, contents);
  }
  void OneOctetElement(UCHAR identifier, UCHAR octet) { Element(identifier, 1, &octet); }
  // A struct that was given; an empty one adds nothing.
  void Given(UCHAR identifier, const StructRef& structure) {
    if (structure.length != 0) fits_ = fits_ && L3MsgAddStructIe(message_, identifier, structure);
  }
  // A party number whose first octet (type and plan) is replaced.
  void Number(UCHAR identifier, const StructRef& number, UCHAR firstOctet) {
    const USHORT at = End();
    Given(identifier, number);
    if (fits_ && number.length != 0) message_->data[at + 2] = firstOctet;
  }
  void SingleOctet(UCHAR octet) { fits_ = fits_ && L3MsgAddSingleOctetIe(message_, octet); }
  void Cause(USHORT cause) {
    const UCHAR contents[] = {0x80, static_cast<UCHAR>(0x80 | cause)};
    Element(IE_CAUSE, sizeof contents, contents);
  }

  bool Fits() const { return fits_; }
  USHORT End() const { return message_->end; }
  // For a step that appends to the buffer itself and says whether it fitted.
  DlMessage* Buffer() { return message_; }
  void NoteFit(bool fitted) { fits_ = fits_ && fitted; }

  // L3_OK and the message, or what went wrong.
  USHORT Finish(DlMessage** built) {
    if (!fits_) return L3_IE_TOO_LONG;
    *built = message_;
    message_ = nullptr;
    return L3_OK;
  }

 private:
  DlMessage* message_;
  bool fits_ = true;
};
