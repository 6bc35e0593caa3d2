// Linked into every test program of a ThreadSanitizer build (tools/test.sh
// --tsan).
#include "platform/ThreadSanitizer.h"

#ifdef K5_THREAD_SANITIZER
#include <QSemaphore>
#include <QThreadPool>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <type_traits>

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

namespace {
// Whether the code at an address belongs to Qt Gui.
bool InQtGui(const void* address)
{
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname)
        return false;
    const char* name = std::strrchr(info.dli_fname, '/');
    return std::strncmp(name ? name + 1 : info.dli_fname, "libQt6Gui.so", 12) == 0;
}
} // namespace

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
//
// The parts of one raster fill Qt Gui runs at once may also copy into the
// same few bytes of the target image (two parts of one fill, both inside Qt,
// seen through the memcpy Qt calls): no order exists there to state, so the
// memory accesses of a part Qt Gui started are not watched while it runs.
// Its hand-over and semaphore releases still count, and only Qt Gui's own
// image parts are affected: the client starts nothing on a thread pool, and
// our threads (the decode workers, the GUI thread copying cell pictures) stay
// watched.
namespace {
// One part as the pool runs it. It orders on its own address, which the pool
// thread has without reading anything the starting thread wrote: reading a
// member first (to learn where to acquire) would itself race with the
// member's construction on the starting thread.
struct OrderedPart {
    std::function<void()> run;
    bool qtGuiPart;
    void operator()()
    {
        TsanAcquire(this);
        if (qtGuiPart)
            __tsan_ignore_thread_begin();
        run();
        if (qtGuiPart)
            __tsan_ignore_thread_end();
    }
};
} // namespace

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    using Real = void (*)(QThreadPool*, std::function<void()>, int);
    static const auto real =
        reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_ZN11QThreadPool5startESt8functionIFvvEEi"));
    std::function<void()> part = OrderedPart{std::move(functionToRun), InQtGui(__builtin_return_address(0))};
    // std::function keeps only trivially copyable callables in its own
    // storage: this part lives on the heap, and moving the std::function
    // (into Qt's runnable) moves only the pointer, so the address released
    // here is the one the part runs at. The part is whole before the
    // release; the pool thread also destroys it.
    static_assert(!std::is_trivially_copyable_v<OrderedPart>);
    TsanRelease(part.target<OrderedPart>());
    real(this, std::move(part), priority);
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
