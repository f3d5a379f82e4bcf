#pragma once
// How workers hand a piece of work to the main thread: through the Qt event loop when there
// is an application object, else whatever the owner installed (tests: a queue they pump).

#include <functional>

namespace tb::vol {

using TTask = std::function<void()>;
using TPoster = std::function<void(TTask)>;

// Runs task on the main thread, later. Without an event loop and without a poster the task
// runs at once on the calling thread.
void PostToMainThread(TTask task);
// Installs a poster (empty: back to the default).
void SetMainThreadPoster(TPoster poster);

}  // namespace tb::vol
