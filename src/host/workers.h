#pragma once

class QThreadPool;

namespace vs::host {

// The threads that long work on a plan runs on (writing, scanning, explaining
// a 100k-task plan takes hundreds of milliseconds). Never Qt's global pool:
// Qt's own painting borrows that pool's threads for image work and would wait
// behind ours, freezing the window.
QThreadPool &workerPool();

} // namespace vs::host
