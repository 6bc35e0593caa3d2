// Linked into every test program of a ThreadSanitizer build (tools/test.sh
// --tsan).
#include "platform/ThreadSanitizer.h"

#ifdef K5_THREAD_SANITIZER
#include <QSemaphore>
#include <QThreadPool>
#include <dlfcn.h>
#include <memory>

// Qt Gui converts, scales and fills large images in parts on Qt's global
// thread pool and waits for the parts on a semaphore; Qt hands a part over and
// counts its semaphores under its own locks, which are built without the
// sanitizer, so the sanitizer would read every part's use of what the
// painting thread made for it as a race. These stand in for Qt's own (which
// they call) and state the order Qt gives: what a thread did before it
// started a part happens before the part, and what a thread did before it
// released a semaphore happens before what another does after acquiring it.
// Nothing else is ordered, so a race between our own threads, which use
// neither, is still reported.
void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    using Real = void (*)(QThreadPool*, std::function<void()>, int);
    static const auto real =
        reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_ZN11QThreadPool5startESt8functionIFvvEEi"));
    auto order = std::make_shared<char>();
    TsanRelease(order.get());
    real(
        this,
        [run = std::move(functionToRun), order] {
            TsanAcquire(order.get());
            run();
        },
        priority);
}

void QSemaphore::release(int n)
{
    using Real = void (*)(QSemaphore*, int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_ZN10QSemaphore7releaseEi"));
    TsanRelease(this);
    real(this, n);
}

void QSemaphore::acquire(int n)
{
    using Real = void (*)(QSemaphore*, int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_ZN10QSemaphore7acquireEi"));
    real(this, n);
    TsanAcquire(this);
}

#endif
