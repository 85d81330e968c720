/*
 * Keeps the registry as a tree of KeyNodes in memory, from \REGISTRY down, and hands out
 * KeyHandles that share ownership of the nodes. A public operation splits its path into names,
 * takes mutex_, checks that the handle's key is still live and then works through the helpers in
 * the unnamed namespace, which take no lock themselves. Deleting a key unlinks its node and marks
 * it, so a handle that is still held gets KeyDeleted instead of dangling. ApplyChanges runs a
 * whole batch under one lock, checking all of it before changing anything.
 */
#include "registry/store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "name_folding.h"

namespace registry {

// One key of the tree. The parent's map owns it together with any open handles, and
// shared_from_this lets a handle be made from the plain pointers the helpers pass around.
struct KeyNode : std::enable_shared_from_this<KeyNode> {
  // The spelling from the key's creation; later lookups in another case do not change it.
  std::u16string name;
  std::u16string className;
  // Valid while the key is in the tree: a key with subkeys is never removed
  // alone, and a removed tree is marked deleted before anything else.
  KeyNode* parent = nullptr;
  int depth = 0;  // \REGISTRY is 0
  // Makes DeleteKey refuse the key.
  bool fixed = false;
  // Set once and never cleared. Creating the same path again makes a new node, so old handles stay
  // dead.
  bool deleted = false;
  // Sorted and matched by NameLess, which gives enumeration and saving their order. The map key
  // equals the node's name, and Detach relies on that to find the entry.
  std::map<std::u16string, std::shared_ptr<KeyNode>, NameLess> subkeys;
  std::vector<Value> values;  // in creation order
};

namespace {

constexpr std::u16string_view kTopName = u"REGISTRY";
constexpr char16_t kSeparator = u'\\';

// Splits "a\b\c" into its names; false when one of them is empty.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>& names) {
  // The names are views into path, so the caller's text must outlive them.
  names.clear();
  // No names means the starting key itself, which is how an empty relative path opens its base
  // again.
  if (path.empty()) return true;
  for (;;) {
    const std::size_t end = path.find(kSeparator);
    const std::u16string_view name = path.substr(0, end);
    // Catches a leading, doubled or trailing separator: "a\" yields "a" and then an empty name.
    if (name.empty()) return false;
    names.push_back(name);
    if (end == std::u16string_view::npos) return true;
    path.remove_prefix(end + 1);
  }
}

// The names below \REGISTRY of an absolute path.
Result SplitAbsolute(std::u16string_view path, std::vector<std::u16string_view>& names) {
  if (path.empty() || path.front() != kSeparator || !SplitPath(path.substr(1), names)) {
    return Result::InvalidName;
  }
  // A lone separator names no key at all; it is not the top of the tree.
  if (names.empty()) return Result::InvalidName;
  if (!NamesEqual(names.front(), kTopName)) return Result::NotFound;
  // "\Registry\Machine\A" leaves Machine and A. "\Registry" alone leaves nothing and so stands for
  // the top key.
  names.erase(names.begin());
  return Result::Ok;
}

// Returns a plain pointer that is good only while the lock is held, since another thread could
// remove the key afterwards.
KeyNode* FindSubkey(const KeyNode& key, std::u16string_view name) {
  auto it = key.subkeys.find(name);
  return it == key.subkeys.end() ? nullptr : it->second.get();
}

// Searches in creation order. At most one value can match, because SetValueLocked looks here
// before it adds one.
std::vector<Value>::iterator FindValue(KeyNode& key, std::u16string_view name) {
  return std::find_if(key.values.begin(), key.values.end(),
                      [&](const Value& v) { return NamesEqual(v.name, name); });
}

// Adds a key without going through CheckCreate, which would refuse a new key directly under
// \REGISTRY.
std::shared_ptr<KeyNode> AddFixed(KeyNode& parent, std::u16string name) {
  auto node = std::make_shared<KeyNode>();
  node->name = std::move(name);
  node->parent = &parent;
  node->depth = parent.depth + 1;
  node->fixed = true;
  parent.subkeys.emplace(node->name, node);
  return node;
}

// Whether a key path below `from` may be created: names short enough, not too
// deep, and no new key directly under \REGISTRY.
Result CheckCreate(const KeyNode& from, const std::vector<std::u16string_view>& names) {
  // A path of two names below a key at depth 3 reaches depth 5, and that final depth is what
  // counts, even if some of the keys already exist.
  if (from.depth + static_cast<int>(names.size()) > kMaxKeyDepth) return Result::InvalidName;
  for (std::u16string_view name : names) {
    if (name.size() > kMaxKeyNameLength) return Result::InvalidName;
  }
  // Only the first name can land directly under \REGISTRY, so the rest need no check here.
  if (from.depth == 0 && !names.empty() && FindSubkey(from, names.front()) == nullptr) {
    return Result::AccessDenied;
  }
  return Result::Ok;
}

// Walks down one name at a time; found is written only when the whole path exists, and with no
// names it is the starting key.
Result Open(KeyNode& from, const std::vector<std::u16string_view>& names, KeyNode*& found) {
  KeyNode* key = &from;
  for (std::u16string_view name : names) {
    key = FindSubkey(*key, name);
    if (key == nullptr) return Result::NotFound;
  }
  found = key;
  return Result::Ok;
}

// Names must have passed CheckCreate.
KeyNode& Create(KeyNode& from, const std::vector<std::u16string_view>& names, std::u16string_view className,
                Disposition* disposition) {
  KeyNode* key = &from;
  // Tells about the last name only. Once one name is missing, all later ones are created too, so
  // true means the target key is new. With no names it stays false and the key counts as already
  // existing.
  bool createdLast = false;
  for (std::u16string_view name : names) {
    KeyNode* next = FindSubkey(*key, name);
    createdLast = next == nullptr;
    if (createdLast) {
      auto node = std::make_shared<KeyNode>();
      node->name = std::u16string(name);
      node->parent = key;
      node->depth = key->depth + 1;
      // Taken before the node is moved into the map, because the shared pointer is empty after
      // that.
      next = node.get();
      key->subkeys.emplace(node->name, std::move(node));
    }
    key = next;
  }
  // Keys created on the way get no class name, and an existing key keeps the one it has.
  if (createdLast) key->className = std::u16string(className);
  if (disposition != nullptr) {
    *disposition = createdLast ? Disposition::CreatedNew : Disposition::OpenedExisting;
  }
  return *key;
}

// Works from the bottom up, so each descendant is marked before the clear drops the map's
// reference to it. Descendants without a handle are freed there; the others stay as empty, marked
// nodes with no parent pointer to follow.
void MarkDeleted(KeyNode& key) {
  for (auto& [name, sub] : key.subkeys) MarkDeleted(*sub);
  key.subkeys.clear();
  key.values.clear();
  key.deleted = true;
  key.parent = nullptr;
}

// Needs a key that is still in the tree and is not the top, because the parent is used without a
// test. DeleteKey and ApplyChanges rule out the other cases first.
void Detach(KeyNode& key) {
  KeyNode* parent = key.parent;
  auto it = parent->subkeys.find(key.name);
  // The map entry may hold the last reference to the key.
  std::shared_ptr<KeyNode> keep = std::move(it->second);
  parent->subkeys.erase(it);
  MarkDeleted(key);
}

// The caller must hold mutex_. An existing value keeps its place and the spelling of its name;
// only type and data change. A new one goes to the end.
void SetValueLocked(KeyNode& key, std::u16string_view name, std::uint32_t type,
                    std::span<const std::uint8_t> data) {
  auto it = FindValue(key, name);
  if (it == key.values.end()) {
    key.values.push_back(Value{std::u16string(name), type, Bytes(data.begin(), data.end())});
  } else {
    it->type = type;
    it->data.assign(data.begin(), data.end());
  }
}

void CopyLocked(const KeyNode& key, KeyCopy& copy) {
  copy.name = key.name;
  copy.values = key.values;
  // Sized once before the recursion, so the references passed down stay valid and the copies keep
  // the map's order.
  copy.subkeys.resize(key.subkeys.size());
  std::size_t i = 0;
  for (const auto& [name, sub] : key.subkeys) CopyLocked(*sub, copy.subkeys[i++]);
}

}  // namespace

const char* ResultName(Result result) {
  switch (result) {
    case Result::Ok:
      return "Ok";
    case Result::NotFound:
      return "NotFound";
    case Result::KeyDeleted:
      return "KeyDeleted";
    case Result::HasSubkeys:
      return "HasSubkeys";
    case Result::InvalidName:
      return "InvalidName";
    case Result::AccessDenied:
      return "AccessDenied";
    case Result::NoMoreEntries:
      return "NoMoreEntries";
    case Result::InvalidHandle:
      return "InvalidHandle";
  }
  // Reached only by a number outside the cases above.
  return "?";
}

Store::Store(StoreSettings settings) : settings_(std::move(settings)) {
  top_ = std::make_shared<KeyNode>();
  top_->name = std::u16string(kTopName);
  top_->fixed = true;
  AddFixed(*top_, u"MACHINE");
  std::shared_ptr<KeyNode> users = AddFixed(*top_, u"USER");
  // The current user's key always exists, so HKEY_CURRENT_USER can be opened.
  std::vector<std::u16string_view> names;
  // The user's name must be exactly one key name: an empty text gives none and "a\b" gives two.
  // Without a usable name HKEY_CURRENT_USER would lead nowhere, so the program stops.
  if (!SplitPath(settings_.currentUser, names) || names.size() != 1 ||
      CheckCreate(*users, names) != Result::Ok) {
    std::fputs("registry: the current user's name is not a key name\n", stderr);
    std::abort();
  }
  Create(*users, names, {}, nullptr);
}

Store::~Store() {
  // Handles may outlive the store; they then see deleted keys.
  std::lock_guard lock(mutex_);
  MarkDeleted(*top_);
}

// Call with mutex_ held, and test the result before using node, which is also set for a deleted
// key.
Result Store::Live(const KeyHandle& key, KeyNode*& node) {
  node = key.node_.get();
  if (node == nullptr) return Result::InvalidHandle;
  return node->deleted ? Result::KeyDeleted : Result::Ok;
}

Result Store::OpenKey(std::u16string_view path, KeyHandle& key) const {
  std::vector<std::u16string_view> names;
  // Splitting touches only the caller's text, so it is done before the lock is taken.
  if (const Result result = SplitAbsolute(path, names); result != Result::Ok) return result;
  std::lock_guard lock(mutex_);
  KeyNode* found = nullptr;
  if (const Result result = Open(*top_, names, found); result != Result::Ok) return result;
  // The handle shares ownership, so the node outlives its removal from the tree. On the error
  // returns above, the caller's handle keeps its old value.
  key = KeyHandle(found->shared_from_this());
  return Result::Ok;
}

Result Store::OpenKey(const KeyHandle& base, std::u16string_view path, KeyHandle& key) const {
  std::vector<std::u16string_view> names;
  if (!SplitPath(path, names)) return Result::InvalidName;
  std::lock_guard lock(mutex_);
  KeyNode* from = nullptr;
  if (const Result result = Live(base, from); result != Result::Ok) return result;
  KeyNode* found = nullptr;
  if (const Result result = Open(*from, names, found); result != Result::Ok) return result;
  key = KeyHandle(found->shared_from_this());
  return Result::Ok;
}

Result Store::CreateKey(std::u16string_view path, KeyHandle& key, Disposition* disposition,
                        std::u16string_view className) {
  std::vector<std::u16string_view> names;
  if (const Result result = SplitAbsolute(path, names); result != Result::Ok) return result;
  std::lock_guard lock(mutex_);
  // Checked before anything is created, so a refused path leaves no half-built chain of keys
  // behind.
  if (const Result result = CheckCreate(*top_, names); result != Result::Ok) return result;
  key = KeyHandle(Create(*top_, names, className, disposition).shared_from_this());
  return Result::Ok;
}

Result Store::CreateKey(const KeyHandle& base, std::u16string_view path, KeyHandle& key,
                        Disposition* disposition, std::u16string_view className) {
  std::vector<std::u16string_view> names;
  if (!SplitPath(path, names)) return Result::InvalidName;
  std::lock_guard lock(mutex_);
  KeyNode* from = nullptr;
  if (const Result result = Live(base, from); result != Result::Ok) return result;
  // The check starts from the base key's own depth, so a relative path cannot get past the depth
  // limit or add a key under \REGISTRY.
  if (const Result result = CheckCreate(*from, names); result != Result::Ok) return result;
  key = KeyHandle(Create(*from, names, className, disposition).shared_from_this());
  return Result::Ok;
}

Result Store::DeleteKey(const KeyHandle& key) {
  std::lock_guard lock(mutex_);
  KeyNode* node = nullptr;
  if (const Result result = Live(key, node); result != Result::Ok) return result;
  // The top key is fixed as well, so Detach never meets a key without a parent. This test comes
  // first, so a fixed key with subkeys answers AccessDenied, not HasSubkeys.
  if (node->fixed) return Result::AccessDenied;
  if (!node->subkeys.empty()) return Result::HasSubkeys;
  Detach(*node);
  return Result::Ok;
}

Result Store::QueryValue(const KeyHandle& key, std::u16string_view name, Value& value) const {
  std::lock_guard lock(mutex_);
  KeyNode* node = nullptr;
  if (const Result result = Live(key, node); result != Result::Ok) return result;
  auto it = FindValue(*node, name);
  if (it == node->values.end()) return Result::NotFound;
  // Copied while the lock is held, so later changes to the store do not reach the caller's value.
  // The name returned is the stored spelling, not the one asked for.
  value = *it;
  return Result::Ok;
}

Result Store::SetValue(const KeyHandle& key, std::u16string_view name, std::uint32_t type,
                       std::span<const std::uint8_t> data) {
  if (name.size() > kMaxValueNameLength) return Result::InvalidName;
  std::lock_guard lock(mutex_);
  KeyNode* node = nullptr;
  if (const Result result = Live(key, node); result != Result::Ok) return result;
  // \REGISTRY itself holds no values, while MACHINE and USER may.
  if (node == top_.get()) return Result::AccessDenied;
  SetValueLocked(*node, name, type, data);
  return Result::Ok;
}

Result Store::DeleteValue(const KeyHandle& key, std::u16string_view name) {
  std::lock_guard lock(mutex_);
  KeyNode* node = nullptr;
  if (const Result result = Live(key, node); result != Result::Ok) return result;
  auto it = FindValue(*node, name);
  if (it == node->values.end()) return Result::NotFound;
  // Later values move down by one. A caller deleting while it counts an EnumerateValue index
  // upwards would skip some: after index 0 of a, b, c is removed, index 1 is c.
  node->values.erase(it);
  return Result::Ok;
}

Result Store::EnumerateKey(const KeyHandle& key, std::size_t index, std::u16string& name) const {
  std::lock_guard lock(mutex_);
  KeyNode* node = nullptr;
  if (const Result result = Live(key, node); result != Result::Ok) return result;
  // Indexes count from 0 in sorted order, and the first one past the end is what stops a caller's
  // loop. Creating or deleting a key between calls can shift them.
  if (index >= node->subkeys.size()) return Result::NoMoreEntries;
  name = std::next(node->subkeys.begin(), static_cast<std::ptrdiff_t>(index))->second->name;
  return Result::Ok;
}

Result Store::EnumerateValue(const KeyHandle& key, std::size_t index, Value& value) const {
  std::lock_guard lock(mutex_);
  KeyNode* node = nullptr;
  if (const Result result = Live(key, node); result != Result::Ok) return result;
  if (index >= node->values.size()) return Result::NoMoreEntries;
  value = node->values[index];
  return Result::Ok;
}

Result Store::QueryKeyInfo(const KeyHandle& key, KeyInfo& info) const {
  std::lock_guard lock(mutex_);
  KeyNode* node = nullptr;
  if (const Result result = Live(key, node); result != Result::Ok) return result;
  // The maxima below only grow, so lengths left from an earlier call with the same KeyInfo would
  // otherwise survive. Name lengths are in UTF-16 units without a terminator, data lengths in
  // bytes.
  info = KeyInfo{};
  info.name = node->name;
  info.className = node->className;
  info.subkeys = node->subkeys.size();
  for (const auto& [name, sub] : node->subkeys) {
    info.maxSubkeyNameLength = std::max(info.maxSubkeyNameLength, sub->name.size());
    info.maxSubkeyClassLength = std::max(info.maxSubkeyClassLength, sub->className.size());
  }
  info.values = node->values.size();
  for (const Value& value : node->values) {
    info.maxValueNameLength = std::max(info.maxValueNameLength, value.name.size());
    info.maxValueDataLength = std::max(info.maxValueDataLength, value.data.size());
  }
  return Result::Ok;
}

Result Store::QueryKeyPath(const KeyHandle& key, std::u16string& path) const {
  std::lock_guard lock(mutex_);
  KeyNode* node = nullptr;
  if (const Result result = Live(key, node); result != Result::Ok) return result;
  std::vector<const KeyNode*> chain;
  // Climbs from the key to the top, so for \REGISTRY\MACHINE\b the chain is b, MACHINE, REGISTRY
  // and has to be read backwards. Live has ruled out deleted keys, whose parent is already gone.
  for (; node != nullptr; node = node->parent) chain.push_back(node);
  path.clear();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) path.append(1, kSeparator).append((*it)->name);
  return Result::Ok;
}

// The whole subtree is copied under one lock, so the caller gets a single consistent state and can
// work on it without holding up other threads.
Result Store::CopyTree(const KeyHandle& key, KeyCopy& copy) const {
  std::lock_guard lock(mutex_);
  KeyNode* node = nullptr;
  if (const Result result = Live(key, node); result != Result::Ok) return result;
  copy = KeyCopy{};
  CopyLocked(*node, copy);
  return Result::Ok;
}

// Applies the batch in full or not at all. One lock covers both loops, so no other thread sees a
// batch half done or changes the tree between check and use.
Result Store::ApplyChanges(std::span<const Change> changes, std::size_t* failedAt) {
  std::lock_guard lock(mutex_);
  // Nothing a change needs depends on what the store holds, so a batch that
  // passes these checks applies in full.
  std::vector<std::vector<std::u16string_view>> paths(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& change = changes[i];
    std::vector<std::u16string_view>& names = paths[i];
    Result result = SplitAbsolute(change.path, names);
    // Of the store, this looks only at which keys exist directly under \REGISTRY, and no change in
    // a batch can add or remove one of those.
    if (result == Result::Ok) result = CheckCreate(*top_, names);
    if (result == Result::Ok && names.empty()) result = Result::AccessDenied;
    // \REGISTRY\MACHINE has one name and is refused; \REGISTRY\MACHINE\A has two and may go. This
    // also ensures that Detach finds a parent.
    if (result == Result::Ok && change.kind == Change::Kind::DeleteTree && names.size() < 2) {
      result = Result::AccessDenied;
    }
    if (result == Result::Ok && change.value.name.size() > kMaxValueNameLength) {
      result = Result::InvalidName;
    }
    if (result != Result::Ok) {
      // The index of the first refused change, which lets a caller trace it to its source; left
      // alone when the batch succeeds.
      if (failedAt != nullptr) *failedAt = i;
      return result;
    }
  }
  // Changes run in order and see the effect of earlier ones, so deleting a tree and then creating
  // the same key gives an empty key.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& change = changes[i];
    KeyNode* node = nullptr;
    switch (change.kind) {
      case Change::Kind::DeleteTree:
        // A tree that is already missing is not a fault.
        if (Open(*top_, paths[i], node) == Result::Ok) Detach(*node);
        break;
      case Change::Kind::CreateKey:
        Create(*top_, paths[i], {}, nullptr);
        break;
      case Change::Kind::SetValue:
        // Creates any missing keys on the way, so a value does not depend on a CreateKey change
        // before it.
        SetValueLocked(Create(*top_, paths[i], {}, nullptr), change.value.name, change.value.type,
                       change.value.data);
        break;
      case Change::Kind::DeleteValue:
        // Opens rather than creates: removing a value from a missing key must not bring the key
        // into being.
        if (Open(*top_, paths[i], node) == Result::Ok) {
          auto it = FindValue(*node, change.value.name);
          if (it != node->values.end()) node->values.erase(it);
        }
        break;
    }
  }
  return Result::Ok;
}

std::optional<std::u16string> Store::KernelPath(std::u16string_view filePath) const {
  const std::size_t end = filePath.find(kSeparator);
  const std::u16string_view root = filePath.substr(0, end);
  // Keeps its leading separator, so HKEY_LOCAL_MACHINE\Software\X becomes
  // \REGISTRY\MACHINE\Software\X by plain appending. The test is needed because substr throws when
  // its start is npos.
  const std::u16string_view rest = end == std::u16string_view::npos ? u"" : filePath.substr(end);
  std::u16string path;
  if (NamesEqual(root, u"HKEY_LOCAL_MACHINE")) {
    path = u"\\REGISTRY\\MACHINE";
  } else if (NamesEqual(root, u"HKEY_USERS")) {
    path = u"\\REGISTRY\\USER";
  } else if (NamesEqual(root, u"HKEY_CURRENT_USER")) {
    path = u"\\REGISTRY\\USER\\" + settings_.currentUser;
  } else if (NamesEqual(root, u"HKEY_CLASSES_ROOT")) {
    path = u"\\REGISTRY\\MACHINE\\SOFTWARE\\Classes";
  } else {
    // Only the root is judged here. Empty names in the rest are found when the resulting path is
    // split, and the key need not exist.
    return std::nullopt;
  }
  return path.append(rest);
}

}  // namespace registry
