// Message tables: the resource (type RT_MESSAGETABLE, id 1) that holds a
// module's numbered message texts, the event log's and FormatMessage's
// source. Its bytes have the platform's layout: a count of blocks, each
// block a range of ids and the offset of its entries, each entry its length,
// its flags (0: ANSI text) and the text, NUL-ended and padded to 4 bytes.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "win32/base_types.h"

namespace win32 {

struct MessageText {
  DWORD Id;
  const char* Text;
};

// The resource bytes of a table with these messages (any order, each id once).
std::vector<BYTE> BuildMessageTable(std::initializer_list<MessageText> messages);

enum class MessageLookup { Found, NotFound, Malformed };

// The text of message `id` in the resource bytes; Malformed for bytes that
// do not hold a table (a block or entry outside the data, an entry without
// its NUL). Unicode entries are converted to the ANSI code page.
MessageLookup FindMessageText(std::span<const BYTE> table, DWORD id, std::string& text);

}  // namespace win32
