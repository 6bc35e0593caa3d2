/*
 * Reads and changes what the X server holds for the program's windows, through the xcb connection
 * Qt already has; every entry point first asks Connection() and does nothing, or returns false, 0
 * or empty, off X11. Atoms are looked up by name and replies are wrapped so they free themselves.
 * TopLevel climbs from a window to the child of the root that holds it, and the stacking reads and
 * restacking requests work on those children. CStackingWatch asks the server to report changes
 * among the root's children, then watches the raw events with a native filter and calls back on
 * each that may restack.
 */
#include "platform/DeskStack.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace deskstack {

namespace {

// Null without a QGuiApplication, and where Qt runs on a platform with no X11 native interface.
xcb_connection_t* Connection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t Root(xcb_connection_t* c)
{
    // The root of the setup's first screen.
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Replies that free themselves.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
// A null reply, from a failed request, gives an empty pointer, so each caller tests it before use.
template <typename T> Reply<T> Take(T* reply)
{
    return Reply<T>(reply, &std::free);
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    // only_if_exists is 0, so the server creates an unknown name's atom; only a failed request
    // yields XCB_ATOM_NONE.
    auto reply = Take(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window `w` names in its property `atom` (0: none).
xcb_window_t WindowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom)
{
    // Asks for a single 32-bit item. Type, format and length are checked before the value is read,
    // so a missing or foreign property gives none.
    auto reply =
        Take(xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

xcb_window_t TopLevel(xcb_connection_t* c, xcb_window_t root, xcb_window_t w)
{
    // Climbs parents until the parent is the root: a client window in a manager's frame yields the
    // frame, and an unframed window yields itself. A failed query, such as for a window already
    // destroyed, gives none.
    while (w != XCB_WINDOW_NONE) {
        auto tree = Take(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            return w;
        w = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

// The server's own events that may change what stands where.
bool Restacks(std::uint8_t type)
{
    switch (type) {
    case XCB_CONFIGURE_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_DESTROY_NOTIFY:
        return true;
    default:
        return false;
    }
}

} // namespace

bool OnX11()
{
    return Connection() != nullptr;
}

bool WindowManagerRuns()
{
    xcb_connection_t* c = Connection();
    if (!c)
        return false;
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE)
        return false;
    const xcb_window_t named = WindowProperty(c, Root(c), check);
    // A manager that has gone leaves the root's property naming a window that no longer exists or
    // no longer names itself, so both reads must agree.
    return named != XCB_WINDOW_NONE && WindowProperty(c, named, check) == named;
}

void TakesNoKeyboard(QWindow* window)
{
    xcb_connection_t* c = Connection();
    if (!c || !window || !window->handle())
        return;
    const auto w = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    const xcb_atom_t takeFocus = Atom(c, "WM_TAKE_FOCUS");
    // Reads at most 32 atoms of WM_PROTOCOLS.
    auto reply =
        Take(xcb_get_property_reply(c, xcb_get_property(c, 0, w, protocols, XCB_ATOM_ATOM, 0, 32), nullptr));
    if (!reply || reply->format != 32)
        return;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // Format 32: the length in bytes divided by 4 is the number of atoms.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    std::vector<xcb_atom_t> kept;
    for (int i = 0; i < count; ++i)
        if (atoms[i] != takeFocus)
            kept.push_back(atoms[i]);
    // No WM_TAKE_FOCUS in the list: nothing is written.
    if (static_cast<int>(kept.size()) == count)
        return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, protocols, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(kept.size()), kept.data());
    xcb_flush(c);
}

bool Iconic(QWindow* window)
{
    xcb_connection_t* c = Connection();
    if (!c || !window || !window->handle())
        return false;
    const xcb_atom_t state = Atom(c, "WM_STATE");
    if (state == XCB_ATOM_NONE)
        return false;
    // ICCCM gives WM_STATE the type WM_STATE itself, hence `state` as both the property and its
    // type.
    auto reply = Take(xcb_get_property_reply(
        c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window->winId()), state, state, 0, 1), nullptr));
    constexpr std::uint32_t kIconicState = 3;
    return reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4 &&
           *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) == kIconicState;
}

void SetTransientFor(QWindow* window, QWindow* owner)
{
    xcb_connection_t* c = Connection();
    if (!c || !window || !window->handle())
        return;
    const auto w = static_cast<xcb_window_t>(window->winId());
    if (owner && owner->handle()) {
        const auto o = static_cast<xcb_window_t>(owner->winId());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &o);
    } else {
        // No owner, or one not yet created on the server: the property is removed.
        xcb_delete_property(c, w, XCB_ATOM_WM_TRANSIENT_FOR);
    }
    xcb_flush(c);
}

std::uint32_t TopLevelOf(QWindow* window)
{
    xcb_connection_t* c = Connection();
    if (!c || !window || !window->handle())
        return 0;
    return TopLevel(c, Root(c), static_cast<xcb_window_t>(window->winId()));
}

std::vector<StackedWindow> ReadStacking(const std::vector<QWindow*>& windows)
{
    std::vector<StackedWindow> stacking;
    xcb_connection_t* c = Connection();
    if (!c)
        return stacking;
    const xcb_window_t root = Root(c);
    // The holders of the given windows, matched below against the root's children.
    std::set<xcb_window_t> ours;
    for (QWindow* w : windows)
        if (w && w->handle())
            ours.insert(TopLevel(c, root, static_cast<xcb_window_t>(w->winId())));
    auto tree = Take(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return stacking;
    // The protocol lists a window's children bottom to top, which is the order kept in `stacking`.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Asked all at once, read in turn: one round trip, not one a window.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    // Every request is sent before any reply is read, so the server answers them all in one round
    // trip.
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(c, children[i]));
        geometries.push_back(xcb_get_geometry(c, children[i]));
    }
    for (int i = 0; i < count; ++i) {
        StackedWindow s;
        s.id = children[i];
        s.ours = ours.count(children[i]) != 0;
        // A window destroyed between the requests gives no reply and keeps the defaults: not
        // viewable, empty rect.
        if (auto a =
                Take(xcb_get_window_attributes_reply(c, attributes[static_cast<std::size_t>(i)], nullptr)))
            s.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
        if (auto g = Take(xcb_get_geometry_reply(c, geometries[static_cast<std::size_t>(i)], nullptr)))
            s.rect = QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
        stacking.push_back(s);
    }
    return stacking;
}

void StackRightAbove(QWindow* window, QWindow* sibling)
{
    xcb_connection_t* c = Connection();
    if (!c || !window || !sibling || !window->handle() || !sibling->handle())
        return;
    const xcb_window_t root = Root(c);
    const xcb_window_t w = TopLevel(c, root, static_cast<xcb_window_t>(window->winId()));
    const xcb_window_t s = TopLevel(c, root, static_cast<xcb_window_t>(sibling->winId()));
    // Sibling stacking works only between children of the same parent, hence both are lifted to
    // the root's child first; a window cannot be stacked relative to itself.
    if (w == XCB_WINDOW_NONE || s == XCB_WINDOW_NONE || w == s)
        return;
    const std::uint32_t values[] = {s, XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(c);
}

// Sees the server's events before Qt does and lets every one go on.
class CStackingWatch::Filter : public QAbstractNativeEventFilter
{
public:
    explicit Filter(std::function<void()> changed) : m_changed(std::move(changed)) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        // Only xcb events are looked at. Returning false always passes the event on to Qt.
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        // Masking off the high bit, which marks an event sent by another client, lets such events
        // count too.
        if (Restacks(e->response_type & 0x7F))
            m_changed();
        return false;
    }

private:
    std::function<void()> m_changed;
};

CStackingWatch::CStackingWatch(std::function<void()> changed, QObject* parent) : QObject(parent)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return;
    // What happens to the root's children is told only to a program that
    // asks for it on the root window; the events Qt asked for there stay.
    const xcb_window_t root = Root(c);
    // The mask read is this client's own on the root. When substructure notify is already there
    // nothing is changed; otherwise it is added to the events Qt selected, which a plain replace
    // would drop.
    if (auto a = Take(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr));
        a && !(a->your_event_mask & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY)) {
        const std::uint32_t mask = a->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    // Made only on X11; off it m_pFilter stays null and the destructor does nothing.
    m_pFilter = new Filter(std::move(changed));
    QCoreApplication::instance()->installNativeEventFilter(m_pFilter);
}

CStackingWatch::~CStackingWatch()
{
    if (!m_pFilter)
        return;
    // The application object may already be gone when the watch is destroyed.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(m_pFilter);
    delete m_pFilter;
}

} // namespace deskstack
