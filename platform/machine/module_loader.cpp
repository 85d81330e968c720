// Module images: a private copy of the module's shared library per image,
// opened locally, so that two images of one module share no state and an
// image unloaded and loaded again starts from its initial data.
#include "machine/module_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <mutex>
#include <vector>

#include "ntctl/fatal.h"

namespace machine {

// Loads module images and shares them by owner and module key: a second request for the same pair
// only raises the reference count. A first request finds the file, copies it, opens the copy,
// checks its descriptor, then acquires each imported module for the same owner and fills the
// import slots. When the count drops to zero, the image gives back its imports, closes the library
// and removes the copy. The image list and the counts are guarded by one lock, which public entry
// points take before calling the functions whose names end in Locked.
struct ModuleImage {
  PEPROCESS owner;
  std::string key;
  std::string fileName;  // in the module directory
  std::string copyName;  // the private copy that was opened
  pid_t copyCreator;     // the process that made it (a forked child does not remove it)
  void* handle;
  const ntctl::ModuleDescriptor* descriptor;
  const win32::ResourceTable* resources;
  unsigned references;
  std::vector<ModuleImage*> imports;
  bool loading;
};

namespace {

// Not recursive: code that already holds it must use the Locked functions, as the import recursion
// in AcquireLocked does.
std::mutex& LoaderLock() {
  static std::mutex lock;
  return lock;
}

// Every live image; std::list keeps their addresses fixed.
std::list<ModuleImage>& Images() {
  // Allocated and never freed, so the list still exists when RemoveCopiesAtExit walks it during
  // exit.
  static auto* images = new std::list<ModuleImage>;
  return *images;
}

ModuleImage* FindLocked(PEPROCESS owner, const std::string& key) {
  for (ModuleImage& image : Images()) {
    if (image.owner == owner && image.key == key) return &image;
  }
  return nullptr;
}

// A process that ends with images still loaded removes their copies on its
// way out. The copies stay while loaded: the symbolizer reads them.
void RemoveCopiesAtExit() {
  // Another thread may be inside the loader when the process exits. Cleanup is then skipped
  // instead of making exit wait for that thread.
  std::unique_lock<std::mutex> lock(LoaderLock(), std::try_to_lock);
  if (!lock.owns_lock()) return;
  for (const ModuleImage& image : Images()) {
    if (!image.copyName.empty() && image.copyCreator == getpid()) unlink(image.copyName.c_str());
  }
}

// Copies the module to a file of its own: opening one file twice would give
// the same image back.
bool CopyToPrivateFile(const std::string& from, std::string& copy, std::string& error) {
  // The static initializer registers the exit handler once per process, at the first copy.
  static const bool cleanupRegistered = std::atexit(RemoveCopiesAtExit) == 0;
  (void)cleanupRegistered;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sorvant-image-XXXXXX";
  // mkstemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int out = mkstemp(name.data());
  if (out < 0) {
    error = "cannot create a private copy of " + from;
    return false;
  }
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  bool ok = in >= 0 && fstat(in, &info) == 0;
  off_t left = ok ? info.st_size : 0;
  // sendfile may move less than asked: of 100000 bytes it might send 60000, leaving 40000 for the
  // next pass. A result of 0 means the source ended early and counts as failure, which also ends
  // the loop.
  while (ok && left > 0) {
    ssize_t sent = sendfile(out, in, nullptr, static_cast<size_t>(left));
    ok = sent > 0;
    left -= sent;
  }
  if (in >= 0) close(in);
  close(out);
  copy = name.data();
  if (!ok) {
    unlink(copy.c_str());
    error = "cannot copy " + from;
  }
  return ok;
}

void UnloadLocked(ModuleImage* image);

ModuleImage* AcquireLocked(PEPROCESS owner, std::string_view imageName, std::string& error) {
  const std::string key = ModuleKey(imageName);
  if (ModuleImage* loaded = FindLocked(owner, key)) {
    // Still loading means the request came from its own import chain: A imports B, B imports A,
    // and the inner request for A lands here.
    if (loaded->loading) {
      error = "module " + key + " imports itself through a cycle";
      return nullptr;
    }
    ++loaded->references;
    return loaded;
  }
  const std::string file = FindModuleFile(imageName);
  if (file.empty()) {
    error = "module " + std::string(imageName) + " not found in " + ModuleDirectory();
    return nullptr;
  }
  // Entered in the list before its imports are resolved, with one reference for the caller and
  // loading set, so that a nested request for the same key finds it.
  ModuleImage& image =
      Images().emplace_back(ModuleImage{owner, key, file, {}, getpid(), nullptr, nullptr, nullptr, 1, {}, true});
  // No library is open yet and CopyToPrivateFile leaves no file behind on failure, so dropping the
  // list entry is enough.
  if (!CopyToPrivateFile(file, image.copyName, error)) {
    Images().remove_if([&](const ModuleImage& i) { return &i == &image; });
    return nullptr;
  }
  // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps one
  // image's symbols from satisfying another's.
  image.handle = dlopen(image.copyName.c_str(), RTLD_NOW | RTLD_LOCAL);
  // Undoes a partial load through UnloadLocked, which copes with a null handle and releases just
  // the imports gathered so far. The image is gone afterwards.
  auto fail = [&](std::string why) -> ModuleImage* {
    error = std::move(why);
    image.references = 0;
    UnloadLocked(&image);
    return nullptr;
  };
  if (image.handle == nullptr) return fail("module " + file + " cannot be loaded: " + dlerror());
  auto describe = reinterpret_cast<const ntctl::ModuleDescriptor* (*)()>(dlsym(image.handle, "SorvantModule"));
  if (describe == nullptr) return fail("module " + file + " has no module descriptor");
  image.descriptor = describe();
  // The version is compared before the import and export tables are read, since their layout
  // depends on it.
  if (image.descriptor == nullptr || image.descriptor->abiVersion != ntctl::kModuleAbiVersion) {
    return fail("module " + file + " has a descriptor of another ABI version");
  }
  using ResourcesOf = const win32::ResourceTable* (*)();
  // Resources are optional; without this symbol the pointer stays null and loading goes on.
  if (auto resources = reinterpret_cast<ResourcesOf>(dlsym(image.handle, "SorvantModuleResources"))) {
    image.resources = resources();
  }
  for (ULONG i = 0; i < image.descriptor->importCount; ++i) {
    const ntctl::ModuleImport& wanted = image.descriptor->imports[i];
    // Each import entry takes its own reference: three functions imported from one module add
    // three references and three elements to imports.
    ModuleImage* from = AcquireLocked(owner, wanted.module, error);
    if (from == nullptr) return fail(key + " imports " + wanted.name + " from " + wanted.module + ": " + error);
    // Recorded before the export lookup, so that a missing export still releases this reference
    // through fail.
    image.imports.push_back(from);
    void* address = FindExportByName(from, wanted.name);
    if (address == nullptr) {
      return fail(key + " imports " + wanted.name + " from " + wanted.module + ", which does not export it");
    }
    *wanted.slot = address;
  }
  image.loading = false;
  return &image;
}

// Expects a count of zero and the lock held. Imports lose one reference per recorded entry, last
// acquired first, and may be unloaded recursively. The image is erased at the end, so its pointer
// is invalid on return.
void UnloadLocked(ModuleImage* image) {
  for (auto it = image->imports.rbegin(); it != image->imports.rend(); ++it) {
    if (--(*it)->references == 0) UnloadLocked(*it);
  }
  // The build keeps modules free of unique symbols, so this really unloads.
  if (image->handle != nullptr) dlclose(image->handle);
  if (!image->copyName.empty()) unlink(image->copyName.c_str());
  Images().remove_if([&](const ModuleImage& i) { return &i == image; });
}

}  // namespace

std::string ModuleDirectory() {
  if (const char* dir = std::getenv("SORVANT_MODULE_DIR"); dir != nullptr && *dir != '\0') return dir;
  std::error_code ignored;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ignored);
  // With the program at /opt/x/bin/prog this gives /opt/x/modules.
  return (exe.parent_path().parent_path() / "modules").string();
}

std::string ModuleKey(std::string_view imageName) {
  const std::size_t slash = imageName.find_last_of("\\/");
  if (slash != std::string_view::npos) imageName.remove_prefix(slash + 1);
  const std::size_t dot = imageName.find_last_of('.');
  // A leading dot is not taken as an extension, so ".so" stays whole, while "Foo.Bar.SYS" becomes
  // "foo.bar".
  if (dot != std::string_view::npos && dot > 0) imageName = imageName.substr(0, dot);
  std::string key(imageName);
  // Taking unsigned char keeps bytes above 127 within the range tolower accepts.
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  return key;
}

std::string FindModuleFile(std::string_view imageName) {
  const std::string key = ModuleKey(imageName);
  if (key.empty()) return {};
  std::error_code error;
  // An unreadable directory sets error and yields no entries, so the module counts as not found.
  for (const auto& entry : std::filesystem::directory_iterator(ModuleDirectory(), error)) {
    const std::filesystem::path& path = entry.path();
    if (path.extension() == ".so" && ModuleKey(path.filename().string()) == key) return path.string();
  }
  return {};
}

std::optional<ModuleIdentity> PeekModule(const std::string& file) {
  // The file itself is opened, never a copy an image uses; its data are
  // thrown away with it.
  void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  std::optional<ModuleIdentity> identity;
  auto describe = reinterpret_cast<const ntctl::ModuleDescriptor* (*)()>(dlsym(handle, "SorvantModule"));
  if (const ntctl::ModuleDescriptor* d = describe != nullptr ? describe() : nullptr;
      d != nullptr && d->abiVersion == ntctl::kModuleAbiVersion) {
    // Built before dlclose, because the descriptor belongs to the library about to be closed.
    identity = ModuleIdentity{d->kind, d->name != nullptr ? d->name : ModuleKey(file)};
  }
  dlclose(handle);
  return identity;
}

ModuleImage* AcquireModuleImage(PEPROCESS owner, std::string_view imageName, std::string& error) {
  std::lock_guard lock(LoaderLock());
  return AcquireLocked(owner, imageName, error);
}

// The caller must already hold a reference; this adds one, it cannot revive an unloaded image.
void ReferenceModuleImage(ModuleImage* image) {
  std::lock_guard lock(LoaderLock());
  NT_ASSERT_MSG(image->references > 0, "module %s referenced after its last release", image->key.c_str());
  ++image->references;
}

void ReleaseModuleImage(ModuleImage* image) {
  std::lock_guard lock(LoaderLock());
  NT_ASSERT_MSG(image->references > 0, "module %s released more often than loaded", image->key.c_str());
  if (--image->references == 0) UnloadLocked(image);
}

// Adds no reference: the result is good only as long as some holder keeps the image loaded.
ModuleImage* FindLoadedImage(PEPROCESS owner, std::string_view imageName) {
  std::lock_guard lock(LoaderLock());
  ModuleImage* image = FindLocked(owner, ModuleKey(imageName));
  return image != nullptr && !image->loading ? image : nullptr;
}

// The pointer is only compared, never read, so a released one may be passed.
bool IsLoadedImage(PEPROCESS owner, const ModuleImage* image) {
  std::lock_guard lock(LoaderLock());
  return std::any_of(Images().begin(), Images().end(),
                     [&](const ModuleImage& i) { return &i == image && i.owner == owner && !i.loading; });
}

// These fields are fixed once loading is done and are read without the lock; the reference count
// keeps changing, so ImageReferences takes it.
const ntctl::ModuleDescriptor& ImageDescriptor(const ModuleImage* image) { return *image->descriptor; }
PEPROCESS ImageOwner(const ModuleImage* image) { return image->owner; }
const std::string& ImageFileName(const ModuleImage* image) { return image->fileName; }
unsigned ImageReferences(const ModuleImage* image) {
  std::lock_guard lock(LoaderLock());
  return image->references;
}

const win32::ResourceTable* ImageResources(const ModuleImage* image) { return image->resources; }

std::string ModuleNameOfAddress(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::lock_guard lock(LoaderLock());
  for (const ModuleImage& image : Images()) {
    // dladdr reports the path the library was opened under, and that path is unique to each image
    // because each has its own copy.
    if (image.copyName == info.dli_fname && image.descriptor != nullptr) return image.descriptor->name;
  }
  return {};
}

// Takes no lock, since AcquireLocked calls it while holding it. Names match exactly, case
// included.
void* FindExportByName(const ModuleImage* image, std::string_view name) {
  const ntctl::ModuleDescriptor& d = *image->descriptor;
  for (ULONG i = 0; i < d.exportCount; ++i) {
    if (d.exports[i].name != nullptr && name == d.exports[i].name) return d.exports[i].address;
  }
  return nullptr;
}

void* FindExportByOrdinal(const ModuleImage* image, USHORT ordinal) {
  const ntctl::ModuleDescriptor& d = *image->descriptor;
  // Ordinal 0 finds nothing, even if an export carries 0 in that field.
  for (ULONG i = 0; i < d.exportCount && ordinal != 0; ++i) {
    if (d.exports[i].ordinal == ordinal) return d.exports[i].address;
  }
  return nullptr;
}

}  // namespace machine
