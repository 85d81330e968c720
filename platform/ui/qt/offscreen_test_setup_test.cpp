// What the render tests' process needs before Qt starts: the offscreen
// platform, and, in the sanitizer tree, the leak checker told about the
// allocations the system libraries under Qt keep for the life of the
// process (font configuration, the platform plugin, Qt's own caches).
// Nothing of ours is named.
#include <cstdlib>

namespace {

const bool offscreen = [] { return setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0; }();

}  // namespace

extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libQt6Core.so\n"
         "leak:libQt6Gui.so\n"
         "leak:libQt6Widgets.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libdbus-1.so\n"
         "leak:libqoffscreen.so\n";
}
