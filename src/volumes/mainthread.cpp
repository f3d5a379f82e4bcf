/*
 * Hands a task to the installed poster if there is one, else to the Qt application's event loop,
 * else runs it in place.
 */
#include "volumes/mainthread.h"

#include <mutex>

#include <QCoreApplication>
#include <QMetaObject>

namespace tb::vol {
namespace {
std::mutex g_mutex;
TPoster g_poster;
}  // namespace

void PostToMainThread(TTask task) {
  TPoster poster;
  {
    // Copied so that the poster runs unlocked and may itself call SetMainThreadPoster.
    std::lock_guard lock(g_mutex);
    poster = g_poster;
  }
  if (poster) {
    poster(std::move(task));
  } else if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
  } else {
    task();
  }
}

void SetMainThreadPoster(TPoster poster) {
  std::lock_guard lock(g_mutex);
  g_poster = std::move(poster);
}

}  // namespace tb::vol
