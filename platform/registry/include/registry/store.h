// One registry per machine: a tree of keys holding typed values, shared by
// the kernel side and the user side. The store knows the platform's rules
// (names compared without case but kept as created, subkeys enumerated in
// name order, values in creation order, no deleting a key that has
// subkeys); the Zw*, Rtl* and Reg* layers only translate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "registry/value_data.h"

namespace registry {

// What the layers above map to NTSTATUS and Win32 error codes.
enum class Result {
  Ok,
  NotFound,       // no such key or value
  KeyDeleted,     // the handle's key has been deleted
  HasSubkeys,     // a key with subkeys cannot be deleted
  InvalidName,    // empty, too long, a backslash in a key name, too deep, bad path
  AccessDenied,   // the fixed root keys cannot be created, deleted or replaced
  NoMoreEntries,  // enumeration index past the end
  InvalidHandle,  // a handle that refers to no key
};

const char* ResultName(Result result);

enum class Disposition { CreatedNew, OpenedExisting };

// The platform's own limits, in UTF-16 code units and levels below \REGISTRY.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr int kMaxKeyDepth = 512;

struct Value {
  std::u16string name;  // empty: the default value
  std::uint32_t type = TypeNone;
  Bytes data;

  bool operator==(const Value&) const = default;
};

struct KeyInfo {
  std::u16string name;       // the last path element, as created
  std::u16string className;  // kept from creation
  std::size_t subkeys = 0;
  std::size_t maxSubkeyNameLength = 0;   // code units
  std::size_t maxSubkeyClassLength = 0;  // code units
  std::size_t values = 0;
  std::size_t maxValueNameLength = 0;  // code units
  std::size_t maxValueDataLength = 0;  // bytes
};

// A key with everything below it, copied out of the store at one moment.
struct KeyCopy {
  std::u16string name;
  std::vector<Value> values;
  std::vector<KeyCopy> subkeys;  // in enumeration order
};

// One step of a batch applied as a whole (see ApplyChanges). Paths are
// absolute kernel paths.
struct Change {
  enum class Kind { DeleteTree, CreateKey, SetValue, DeleteValue };
  Kind kind = Kind::CreateKey;
  std::u16string path;
  Value value;  // SetValue: all of it; DeleteValue: its name
};

struct KeyNode;

// Refers to a key for as long as the handle lives. Once the key is deleted
// every operation through the handle gives Result::KeyDeleted, also after a
// key of the same name is created again.
class KeyHandle {
 public:
  KeyHandle() = default;
  bool IsValid() const { return node_ != nullptr; }
  // Whether two handles refer to the same key.
  bool SameKey(const KeyHandle& other) const { return node_ == other.node_; }

 private:
  friend class Store;
  explicit KeyHandle(std::shared_ptr<KeyNode> node) : node_(std::move(node)) {}
  std::shared_ptr<KeyNode> node_;
};

struct StoreSettings {
  // The one user of the machine: HKEY_CURRENT_USER is \REGISTRY\USER\<this>.
  std::u16string currentUser = u".DEFAULT";
};

class Store {
 public:
  explicit Store(StoreSettings settings = {});
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const StoreSettings& Settings() const { return settings_; }

  // `path` is absolute ("\Registry\Machine\System\...", without regard to
  // case). With a base key it is relative to it and may be empty, which
  // opens the base key again.
  Result OpenKey(std::u16string_view path, KeyHandle& key) const;
  Result OpenKey(const KeyHandle& base, std::u16string_view path, KeyHandle& key) const;
  // Creates every missing key along the path. The class is kept only for a
  // key created new.
  Result CreateKey(std::u16string_view path, KeyHandle& key, Disposition* disposition = nullptr,
                   std::u16string_view className = {});
  Result CreateKey(const KeyHandle& base, std::u16string_view path, KeyHandle& key,
                   Disposition* disposition = nullptr, std::u16string_view className = {});
  // Fails with HasSubkeys while the key has subkeys, as the platform does.
  Result DeleteKey(const KeyHandle& key);

  Result QueryValue(const KeyHandle& key, std::u16string_view name, Value& value) const;
  // Replacing a value keeps its place in the enumeration and its name's case.
  Result SetValue(const KeyHandle& key, std::u16string_view name, std::uint32_t type,
                  std::span<const std::uint8_t> data);
  Result DeleteValue(const KeyHandle& key, std::u16string_view name);

  Result EnumerateKey(const KeyHandle& key, std::size_t index, std::u16string& name) const;
  Result EnumerateValue(const KeyHandle& key, std::size_t index, Value& value) const;
  Result QueryKeyInfo(const KeyHandle& key, KeyInfo& info) const;

  // The key's absolute kernel path, each name as created.
  Result QueryKeyPath(const KeyHandle& key, std::u16string& path) const;
  // The key and its subtree as they are at one moment.
  Result CopyTree(const KeyHandle& key, KeyCopy& copy) const;
  // Applies every change or none: the whole batch is checked first, and on a
  // failure `failedAt` names the change that was refused.
  Result ApplyChanges(std::span<const Change> changes, std::size_t* failedAt = nullptr);

  // The kernel path of a file-form root path: HKEY_LOCAL_MACHINE,
  // HKEY_USERS, HKEY_CURRENT_USER and HKEY_CLASSES_ROOT, then "\..." or
  // nothing. nullopt for an unknown root.
  std::optional<std::u16string> KernelPath(std::u16string_view filePath) const;

 private:
  static Result Live(const KeyHandle& key, KeyNode*& node);

  StoreSettings settings_;
  mutable std::mutex mutex_;
  std::shared_ptr<KeyNode> top_;  // \REGISTRY
};

}  // namespace registry
