// The controller's chip self test (manufacturer class 28): register access
// and version checks of the ISAC-S and the HSCX, and the loop results
// derived from them, answered with a MANUFACTURER_CONF of class 28.
#pragma once

#include <span>

#include "adapter_record.h"
#include "ntdef.h"

struct AppRecord;

inline constexpr USHORT MFR_CLASS_SELF_TEST = 28;

// Request functions; 0 to 0xFE runs the one test of that number.
inline constexpr USHORT SELF_TEST_RUN_ALL = 0x100;
inline constexpr USHORT SELF_TEST_NOTHING = 0x101;
inline constexpr USHORT SELF_TEST_LIST = 0x102;

// *info of ChipSelfTest when it has sent the answer itself.
inline constexpr USHORT SELF_TEST_ANSWER_SENT = 4;

// Results of the test routines.
inline constexpr USHORT SELF_TEST_PASSED = 0;
inline constexpr USHORT ISAC_ACCESS_FAILED = 0xFF01;
inline constexpr USHORT ISAC_VERSION_FAILED = 0xFF02;
inline constexpr USHORT HSCX_ACCESS_FAILED = 0xFF03;
inline constexpr USHORT HSCX_VERSION_FAILED = 0xFF04;
inline constexpr USHORT ISAC_LOOP_FAILED = 0xFF05;
inline constexpr USHORT HSCX_LOOP_FAILED = 0xFF06;
inline constexpr USHORT IOM2_LOOP_FAILED = 0xFF07;

inline constexpr ULONG SELF_TEST_TEXT_BYTES = 80;
using SelfTestText = std::span<char, SELF_TEST_TEXT_BYTES>;

// 1 at load; the access tests set them to their outcome, a version test
// that finds an unknown chip clears its chip's flag.
extern USHORT IsacAccessPassed;
extern USHORT HscxAccessPassed;

// Each writes its result text from the start of `text` and answers 0 or its
// failure code. The access tests reset the board before their checks and
// bring it back afterwards, whatever the outcome.
USHORT IsacAccessTest(AdapterRecord* controller, SelfTestText text);
USHORT IsacVersionTest(AdapterRecord* controller, SelfTestText text);
USHORT HscxAccessTest(AdapterRecord* controller, SelfTestText text);
USHORT HscxVersionTest(AdapterRecord* controller, SelfTestText text);
USHORT IsacLoopTest(AdapterRecord* controller, SelfTestText text);
USHORT HscxLoopTest(AdapterRecord* controller, SelfTestText text);
USHORT Iom2LoopTest(AdapterRecord* controller, SelfTestText text);

// At driver load, before the first request: the mutex that keeps two self
// tests apart, and both flags at 1.
void ChipSelfTestInit();

// Runs the function in `data` (the class data: u16 function) on the
// controller's record `adapter` and answers the application. *info is 4
// when the answer was sent; 0x2007 for a function it does not know or data
// too short to hold one, and 0x2001 while a call is up on the controller
// (the chips' reset would cut it): then nothing was sent and the caller
// answers with the info. Result 0.
ULONG ChipSelfTest(AdapterRecord* adapter, AppRecord* application, const UCHAR* data, USHORT dataLength,
                   ULONG controller, USHORT messageNumber, USHORT* info);

// MANUFACTURER_CONF of class 28 carrying `data`; without room in the
// application's heap its message-lost flag is set instead.
void SendSelfTestConf(AppRecord* application, USHORT messageNumber, ULONG controller, const UCHAR* data,
                      USHORT dataLength);
