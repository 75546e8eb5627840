/*
 * Runs one task at a time on its own thread and hands its results back through the owner's event
 * loop. Start sets busy_ and starts the thread, which runs the task and then posts `done`, so
 * `done` runs after everything the task posted. busy_ is read and written only on the window's
 * thread.
 */
#include "siteview/SiteWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include "platform/ThreadPriority.h"

namespace marindo {

SiteWorker::SiteWorker(QObject* parent) : QObject(parent) {}

SiteWorker::~SiteWorker() {
  stop_.request_stop();
  Join();
}

bool SiteWorker::Start(std::function<void()> task, std::function<void()> done) {
  if (busy_) return false;
  Join();
  busy_ = true;
  emit BusyChanged(true);
  thread_ = std::thread([this, task = std::move(task), done = std::move(done)]() mutable {
    // The engine's threads, started from here, inherit it.
    LowerThisThreadPriority();
    task();
    // Queued behind everything the task posted.
    Post([this, done = std::move(done)] {
      // The thread has nothing left but to return, so this join is brief. Joining here also
      // matters because assigning a new thread to a joinable `thread_` in Start would terminate
      // the program.
      Join();
      busy_ = false;
      if (done) done();
      // `done` may have started the next task.
      if (!busy_) emit BusyChanged(false);
    });
  });
  return true;
}

std::stop_token SiteWorker::NextToken() {
  // A stopped source stays stopped, so a fresh one is made between tasks. While a task runs, the
  // existing token is kept, so a pending stop still reaches that task.
  if (!busy_ && stop_.stop_requested()) stop_ = std::stop_source();
  return stop_.get_token();
}

void SiteWorker::Post(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// Processes events until the posted `done` clears busy_.
void SiteWorker::Finish() {
  while (busy_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
}

void SiteWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace marindo
