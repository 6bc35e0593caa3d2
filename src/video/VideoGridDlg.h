// The video grid window: up to 16 channels in one of 15 layouts, page by
// page, inside the main window.
//
// Threads: decode workers publish pictures through GridSink and the receive
// thread sets masks and blocked channels (VideoGridSink); both only write
// state under the grid's locks and ask for a repaint, which a posted message
// carries to the GUI thread. Only the GUI thread paints, changes the layout,
// the page and the geometry, and calls the host.
#pragma once

#include "platform/System.h"
#include "platform/Types.h"
#include "platform/Wnd.h"
#include "video/GridInteraction.h"
#include "video/GridSink.h"
#include "video/PictureBuffer.h"
#include "video/VideoGridHost.h"
#include "video/VideoGridModel.h"
#include "video/VideoGridOsd.h"
#include "video/VideoGridPainter.h"

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QStaticText>
#include <QStringList>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The screen's refresh period in whole milliseconds, for a rate in hertz as
// the screen reports it: a rate no screen has (none, or past 1000) reads as
// 60, and the period stays between 4 and 33 ms, so that a picture of 25 a
// second is always painted before the next replaces it.
int ScreenRefreshPeriodMs(double hertz);

// How long repaint requests wait before they are painted: `gatherMs` for
// those that come together, and at least until a refresh period has passed
// since the last paint (`sinceLastMs`, negative when there was none): a
// screen shows no paint more often, and each paint costs the GUI thread
// about as much again beside the pixels it copies.
int RepaintDelayMs(std::int64_t sinceLastMs, int periodMs, int gatherMs);

class CVideoGridDlg : public Wnd, public GridSink
{
    Q_OBJECT
public:
    static constexpr UINT TIMER_FRAME_RATE = 21026;
    static constexpr UINT kFrameRatePeriodMs = static_cast<UINT>(FrameRateCounter::kPeriodMs);
    // A channel without a picture for kStallMs shows a rate of 00, and a
    // paused playback none; checked every kStallCheckMs, so it shows within
    // kStallMs + kStallCheckMs.
    static constexpr UINT TIMER_RATE_STALL = 21027;
    static constexpr UINT kStallCheckMs = 500;
    static constexpr int kStallMs = 2000;
    // The grid's own message: repaint what the workers published.
    static constexpr UINT WM_GRID_REPAINT = WM_USER + 20090;
    // Full screen ends on the GUI thread when another thread asks.
    static constexpr UINT WM_GRID_LEAVE_FULL = WM_USER + 20091;
    // The split bar's buttons (wParam the id) and its reveal (wParam show).
    static constexpr UINT WM_SPLIT_SELECT = WM_USER + 20000;
    static constexpr UINT WM_SHOW_SPLIT_BAR = WM_USER + 20001;
    // The drag image's frame colour (COLORREF).
    static constexpr COLORREF kDragFrameColour = 0x505096;

    // The drawing path by the DrawMode setting's values.
    enum DrawPath
    {
        DrawDirect = 0,
        DrawGdi = 1
    };

    explicit CVideoGridDlg(QWidget* parent = nullptr);
    ~CVideoGridDlg() override;

    void SetHost(VideoGridHost* host) { m_pHost = host; }
    // The clock pictures are timed by (tests); set before any is published.
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
    // The rates' counting window begins again on the new clock.
    void SetClock(SteadyNow now)
    {
        m_now = std::move(now);
        m_frameRate.Restart(NowMs());
    }
    // How long repaint requests are gathered before they are painted
    // together (tests); a wait under way starts again with the new length.
    // GUI thread.
    void SetRepaintWait(int ms);

    // --- Set-up (GUI thread)
    // Starts the frame-rate timer, makes the picture buffers and sets the
    // channel count.
    void InitCells(int count);
    void SetChannelCount(int count);
    int CellCount() const { return m_nCellCount; }
    // Places the window at (left, top)-(right, bottom) of its parent with the
    // border and background colour, and lays out every cell.
    void MoveView(int left, int top, int right, int bottom, int border, COLORREF colour);
    // 1: the decoders deliver YUV pictures (format 512); 0: RGB (256).
    bool SetDirectDraw(bool flag);
    bool IsDirectDraw() const { return m_bDirectDraw.load(); }
    int DrawPathSelected() const { return IsDirectDraw() ? DrawDirect : DrawGdi; }
    void SetPictureFormat(int format);
    void SetMonitors(const std::array<MonitorInfo, 4>& monitors) { m_monitors = monitors; }
    const std::array<MonitorInfo, 4>& GetMonitors() const { return m_monitors; }
    void SetOsdFont(int points, int weight, const std::string& face);
    const QFont& OsdFont() const { return m_osdFont; }
    void SetOsdMode(int mode);
    int Border() const;
    COLORREF Background() const { return m_crBackground; }

    // --- Layout and paging (GUI thread)
    bool SetLayout(int layout);
    bool ShowSingleChannel(int channel);
    void GetLayout(int& layout, std::uint16_t& visible) const;
    int GetPage() const;
    void SetHoldPage(bool hold);
    void UpdateVisibleCells();
    // The page counts the connection writes at live start.
    void SetPageCounts(const std::array<int, kVideoGridLayouts>& counts);
    // A stream's layout with its page counts, taken by the cells at once
    // from any thread: the stream's thread reads the cells it shows right
    // after. The operator's zoom, of the cells before, ends. The window
    // shows them with ShowStreamLayout, on the GUI thread.
    void TakeStreamLayout(int layout, const std::array<int, kVideoGridLayouts>& counts);
    void ShowStreamLayout();

    // --- Masks and the cell map (any thread unless said)
    void SetActiveChannels(std::uint32_t mask, bool reset) override;
    void MarkChannelVideo(int channel);
    void SetShownChannels(std::uint16_t mask);
    void ClearReceivedChannels() override;
    std::uint16_t GetActiveChannels() const;
    // The live path's view of the grid (any thread): the channel shown alone
    // in single view (-1 otherwise), and the channels whose cells are on the
    // current page.
    int SingleViewChannel() const override;
    std::uint32_t VisibleChannels() const override { return GetVisibleChannels(); }
    int GetCellChannel(int cell) const;
    int FindChannelCell(int channel) const;
    void ResetCellMap();
    // Trades the channels of two cells: the drop of a dragged channel.
    void SwapCells(int a, int b);
    std::uint16_t GetVisibleChannels() const;
    int GetSingleViewChannel(std::uint16_t mask, int& index) const;
    bool IsSingleViewChannel(int channel, std::uint16_t mask) const;
    bool IsChannelBlocked(int channel) const override;
    void SetChannelBlocked(int channel, bool blocked) override;
    void Repaint(bool erase) override;
    // Full screen on monitor 0-3 (the screen holding the main window when
    // that monitor is not there); nothing when already in it.
    void EnterFullScreen(int monitor);
    // Back into the main window at the saved rectangle, border 1; nothing
    // outside full screen. From another thread it is posted.
    void LeaveFullScreen() override;
    bool IsFullScreen() const { return m_bFullScreen; }
    GridSplitBar* SplitBar() const { return m_pSplitSelectDlg.get(); }

    // --- The snapshot (GUI thread): a whole copy of the picture of every
    // visible cell that shows an active channel, with its size, format and
    // time text by the DateFormat setting.
    struct SnapshotPicture
    {
        int channel = 0;
        int width = 0;
        int height = 0;
        int format = 0;
        std::vector<std::uint8_t> picture;
        std::string timeText;
    };
    std::vector<SnapshotPicture> TakeSnapshot(int dateFormat) const;
    const GridInteraction& Interaction() const { return m_interaction; }
    // Visible cells whose bit is not in mask show the empty picture until
    // their channel's next picture (local playback).
    void ClearHiddenCells(std::uint16_t mask);
    // The channels' cells show the empty picture until their next picture
    // (local playback: they have none of the moment shown). Any thread.
    void HideChannelPictures(std::uint16_t channels);
    // The frames around the cells are drawn with the next paint.
    void DrawCellFrames();
    // Where the shown cells have captions and icons (and, `warnings`, the
    // watermark warning), in the window's coordinates: what a bar laid over
    // the grid keeps clear of. None when no captions are drawn.
    std::vector<QRect> OverlayZones(bool warnings) const;
    // What else a bar laid over the grid keeps clear of, in the window's
    // coordinates: the band of the lines the grid may say across its middle
    // (as many as it may say at once), and in full screen where its split
    // bar shows, also while hidden.
    std::vector<QRect> KeepClearZones() const;

    // --- GridSink
    int GetPictureFormat() const override { return m_nPictureFormat.load(); }
    PictureBuffer* GetPicture(int channel) override;
    void ClearPicture(int channel) override;
    void FlipPicture(int channel, int width, int height, bool servedModel) override;
    void DeinterlacePicture(int channel, int width, int height, bool rgb, int method) override;
    void PrepareYuvPicture(int channel, int width, int height, bool servedModel, bool doubleLines) override;
    int GetViewMode() const override { return m_nViewMode.load(); }
    int GetOsdMode() const override { return m_nOsdMode.load(); }
    void GetOsdFont(int& points, int& weight, std::string& face) const override;
    bool GetCellSize(int channel, int& width, int& height) const override;
    std::string FitOsdText(int channel, int cellWidth, std::string_view text, bool localName) const override;
    int OsdTextWidth(std::string_view text) const override;
    int GetFrameRate(int channel) const override { return m_frameRate.Rate(channel); }
    void SetSpeedIconPos(int channel, int offset, bool top) override;
    void SetWatermarkIconPos(int channel, int offset, bool flag) override;
    void SetAudioMark(int channel, int mark, int offset, bool top) override;
    void SetWatermarkState(int channel, int state) override;
    bool PublishPicture(int channel, const GridFrame& frame) override;
    void ClearZoom() override { m_bZoomed = false; }

    // Frame counting as the workers do it (PublishPicture counts too).
    void CountFrame(int channel) { m_frameRate.Count(channel); }

    // Pictures a channel published and pictures the grid painted of them.
    struct PaintStats
    {
        std::uint64_t published = 0;
        std::uint64_t painted = 0;
        // Captions shown from the cell picture, as its publisher blended them.
        std::uint64_t captionsInPicture = 0;
        // Paints that copied the cell picture straight into the window's
        // image rather than drawing it.
        std::uint64_t copied = 0;
    };
    PaintStats GetPaintStats(int channel) const;
    // The lines the last paint drew across the grid's middle (string ids of
    // GridWaitTexts); GUI thread.
    const std::vector<int>& WaitTextsDrawn() const { return m_waitTextsDrawn; }
    // The seconds a Play waiting its turn was drawn with (-1: none).
    int PlayTurnDrawn() const { return m_nPlayTurnDrawn; }
    // The same as the texts drawn, how far live view is behind among them.
    QStringList WaitLinesDrawn() const;
    // The recorder's time, in milliseconds, of the newest live picture the
    // cells show; -1 before any. Any thread.
    std::int64_t NewestLivePictureMs() const;
    // The text of one of those lines; `behindSeconds` for the line of live
    // view behind the drive, `playTurnSeconds` for a Play waiting its turn.
    static QString WaitLineText(int id, int behindSeconds, int playTurnSeconds);
    // What waits may have changed (the host's word, and every stall check):
    // the lines are decided anew (the drive's line steady, DriveWaitLine),
    // and the band across the middle is painted again only when they change.
    void LookAtWaits();
    bool DriveLineShown() const { return m_driveLine.Shown(); }
    // The headless state, copied under the lock (tests and the interaction).
    VideoGridModel ModelSnapshot() const;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT id) override;
    bool DestroyWindow() override;

    // 0 idle, 1 live, 2 remote playback, 3 local playback.
    std::atomic<int> m_nViewMode{0};
    // The layout whose split button is lit.
    std::atomic<int> m_nSelectedLayout{kVideoLayout16};
    std::atomic<bool> m_bZoomed{false};

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    // The caption font's widths, for any thread.
    std::shared_ptr<const OsdWidthTable> OsdWidths() const;

    struct ChannelOsd
    {
        std::string line1;
        std::string line2;
        COLORREF colour1 = 0xFFFF00;
        COLORREF colour2 = 0xFFFF00;
        int audioMark = -1;
        int watermarkState = -1;
        int frameTime = 0;
        int rateAt = -1;
    };
    struct IconPositions
    {
        int speedOffset = 117;
        bool speedTop = false;
        int audioOffset = 157;
        bool audioTop = false;
        int watermarkOffset = 0;
    };
    // A channel's picture made to the size of its cell in the window's device
    // pixels (the image carries the device pixel ratio) by whoever publishes
    // the channel's pictures (its decode worker), so that painting only
    // copies it. The publisher makes the next one in an image from the pool
    // and trades it for `ready` under the lock; the painter copies `ready`
    // under the lock.
    //
    // A cell's captions are blended into its picture there too, where the
    // painter blended the same caption over the channel's last picture (see
    // CaptionStamp): painting such a cell is then a copy alone, where
    // blending them on the GUI thread cost about half as much again as the
    // copy at a device pixel ratio of 2.
    struct CaptionStamp
    {
        std::string text;
        COLORREF colour = 0;
        QImage image;  // null: none to blend
        QRect ink;     // of the image: the rest is clear
        QPoint offset; // of the image in the cell picture
    };
    // A caption in a cell picture: its image's cache key (0: none) and place.
    struct CaptionInPicture
    {
        qint64 key = 0;
        QPoint offset;
        bool operator==(const CaptionInPicture&) const = default;
    };
    struct CellPicture
    {
        std::mutex lock;
        QImage ready;
        std::uint64_t serial = 0;                 // of the picture `ready` was made of
        std::array<CaptionInPicture, 2> captions; // in `ready`
        // Set by the painter: the captions as it blends them over the cell
        // now, for the publisher to blend into the next picture whose own
        // caption text and colour they show.
        std::array<CaptionStamp, 2> stamps;
        // The publisher's own.
        GridPainter::CellRenderer renderer;
    };
    // What a cell shows over its picture, as one paint decides it.
    struct CaptionPlan
    {
        bool shown = false; // a text to show
        QPoint at;          // the text's top left, logical
        COLORREF colour = 0;
        const QImage* image = nullptr; // blended; null: its glyphs are drawn
        // Where a cell picture may hold it instead (key 0: it may not).
        CaptionInPicture inPicture;
    };
    struct CellOverlay
    {
        int osdMode = 0;
        ChannelOsd osd;
        IconPositions pos;
        std::array<CaptionPlan, 2> captions;
    };
    enum Substitute
    {
        kSubEmpty = 0,
        kSubLoss = 1,
        kSubBlocked = 2
    };

    void LoadPictures();
    void LoadSkin();
    // Interaction (VideoGridInput.cpp).
    bool DomeMenuOpen() const;
    void OnLButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    void OnLButtonUp(int x, int y);
    void OnLButtonDblClk();
    void OnSplitSelect(int id);
    void OnShowSplitBar(int show);
    void BuildDragImage(const GridCellRect& r);
    void DrawDragImage(class QPainter& p);
    QRect DragImageRect() const;
    void RequestRepaint(int channel);
    void OnGridRepaint();
    void FlushRepaints();
    int RefreshPeriodMs() const;
    void AfterVisibleCellsChanged();
    void MakeCellPicture(int channel, PictureBuffer& pb, const GridFrame& frame, int format);
    // `mapping`: the paint's, from the cell's logical pixels to the device's.
    void DrawPictureCell(class QPainter& p, const GridPainter::DeviceMapping& mapping, int channel,
                         const GridCellRect& r, const GridLinkState& link);
    void DrawSubstitute(class QPainter& p, Substitute which, const GridCellRect& r);
    // Also prepares the captions' images and sets the channel's stamps.
    CellOverlay PlanOverlay(const class QPainter& p, int channel, const GridCellRect& r);
    // `inPicture`: bit n for caption line n already in the cell's picture.
    void DrawOverlays(class QPainter& p, int channel, const GridCellRect& r, const GridLinkState& link,
                      const CellOverlay& overlay, unsigned inPicture);
    void DrawWatermarkWarning(class QPainter& p, int channel, const GridCellRect& r);
    const QImage& ScaledSubstitute(Substitute which, int width, int height);
    const QStaticText& CaptionText(int channel, int line, const std::string& text);
    GridLinkState Link() const;
    // GUI thread: a start, Live, another layout or page, cells that moved or
    // another speed begin the rates' counting anew; a pause shows none.
    void ObserveRatePace();
    // The rate in each caption as it stands: none while none is known or
    // the playback is paused, 00 for a channel whose pictures stopped.
    void RefreshRateCaptions();
    std::int64_t NowMs() const;

    VideoGridHost* m_pHost = nullptr;

    mutable std::mutex m_csModel; // the model and the geometry
    VideoGridModel m_model;
    // How the latest paint mapped the grid onto the window's device pixels:
    // the workers make cell pictures at the cells' sizes there.
    GridPainter::DeviceMapping m_deviceMapping;

    std::array<std::unique_ptr<PictureBuffer>, kVideoGridCells> m_arrPicture;
    int m_nCellCount = 0;
    std::atomic<int> m_nPictureFormat{PictureBuffer::kFormatBgr24};
    std::atomic<bool> m_bDirectDraw{false};
    bool m_bDirectDrawReady = false;
    std::atomic<int> m_nOsdMode{0};
    int m_nSpeedCode = 0;
    FrameRateCounter m_frameRate;
    // What the rates were last counted under (ObserveRatePace), and a start
    // told by another thread (the active channels reset).
    std::vector<int> m_rateView;
    std::atomic<bool> m_bRateRestart{false};
    SteadyNow m_now;
    DriveWaitLine m_driveLine;
    // Live view against the recorder's clock, fed by the workers as they
    // publish live pictures.
    mutable std::mutex m_csLag;
    LiveLag m_liveLag;
    // When each channel's latest picture was published (NowMs; 0: none).
    std::array<std::atomic<std::int64_t>, kVideoGridCells> m_lastPictureMs{};

    mutable std::mutex m_csOsd; // captions, marks and icon offsets
    std::array<ChannelOsd, kVideoGridCells> m_osd;
    IconPositions m_iconPos;
    std::shared_ptr<const OsdWidthTable> m_osdWidths; // read under m_csOsd

    QFont m_osdFont;
    int m_nOsdWeight = 700;
    std::string m_strOsdFace = "Arial Bold";
    int m_nOsdPixelHeight = 17;

    COLORREF m_crBackground = 0x969696;
    std::array<MonitorInfo, 4> m_monitors{};
    bool m_bFullScreen = false;
    std::atomic<bool> m_bDrawFrames{false};
    std::vector<int> m_waitTextsDrawn; // GUI thread
    int m_nPlayTurnDrawn = -1;         // GUI thread
    int m_nBehindDrawn = -1;           // ... and how far behind they said

    // Repaint requests from the workers, collected until the GUI thread
    // takes them: bit c for channel c, and a whole-window repaint.
    std::atomic<std::uint32_t> m_dirtyChannels{0};
    std::atomic<bool> m_dirtyAll{false};
    std::atomic<bool> m_repaintPosted{false};
    // The requests that arrive within this long of the first are painted
    // together: sixteen channels at 25 pictures a second would otherwise
    // cost a paint each, 400 a second, where the picture changes each 40 ms
    // and this wait loses none of them. While pictures come, paints are a
    // screen refresh apart (RepaintDelayMs, FlushRepaints).
    static constexpr int kRepaintCoalesceMs = 4;
    int m_repaintGatherMs = kRepaintCoalesceMs; // GUI thread
    QTimer m_repaintTimer;                      // GUI thread
    // When the last requests were painted (invalid before the first).
    QElapsedTimer m_lastRepaint; // GUI thread

    std::array<CellPicture, kVideoGridCells> m_cellPictures;
    // The images the workers make the next pictures in. Its spares are as
    // many as the workers that make a picture at the same moment, for each
    // cell size (a few: a picture takes a few milliseconds of each 40); they
    // go when the cells change size.
    GridPainter::CellImagePool m_cellImages{kVideoGridCells};

    // Painting (GUI thread only).
    std::array<std::uint64_t, kVideoGridCells> m_shownSerial{};
    std::array<std::atomic<std::uint64_t>, kVideoGridCells> m_painted{};
    std::array<std::atomic<std::uint64_t>, kVideoGridCells> m_captionsInPicture{};
    std::array<std::atomic<std::uint64_t>, kVideoGridCells> m_copied{};
    GridPainter::CellRenderer m_renderer;
    std::array<QImage, 3> m_substitute;
    std::map<std::array<int, 3>, QImage> m_substituteScaled;
    // The layout, view size and device pixel ratio the scaled substitutes and
    // the spare cell images were made for: sizes of another layout or view
    // are not kept, so they hold a few screens' worth at most, also full
    // screen on a large monitor.
    std::array<int, 4> m_substituteView{-1, 0, 0, 0};
    std::map<int, QImage> m_icons; // by pair id
    // Captions laid out once per text: a caption changes about once a
    // second while its cell is painted with every picture.
    struct PreparedCaption
    {
        std::string text;
        QStaticText layout; // of text; an empty one for the empty text
        // The caption drawn once in its colour at a device pixel ratio, on
        // clear pixels, its glyphs on the fractions of device pixels where
        // they fall over the cell (`phase`): blending it costs a fraction of
        // drawing its glyphs, which at ratio 2 cost as much as copying the
        // cell's picture.
        QImage image;
        QRect ink; // where the image is not clear
        QPointF phase;
        COLORREF colour = 0;
        unsigned fontSerial = 0;
    };
    struct CaptionPicture
    {
        const PreparedCaption* prepared = nullptr; // none: glyphs only
        QPoint device;                             // where the image's top left goes, in device pixels
        // Blending it with the painter gives its glyphs: it lies on whole
        // pixels of both the device and the painter.
        bool blendable = false;
    };
    // The caption's picture where its text's top left is the logical point
    // `at`, made anew when its text, colour, font or place changed.
    CaptionPicture PrepareCaption(const GridPainter::DeviceMapping& mapping, bool mapped, int channel,
                                  int line, QPoint at, const std::string& text, COLORREF colour);
    unsigned m_osdFontSerial = 0; // counts the caption fonts set
    std::array<std::array<PreparedCaption, 2>, kVideoGridCells> m_captions;

    // Interaction (GUI thread).
    GridInteraction m_interaction;
    QImage m_dragImage;
    QRect m_rcSaved;
    QWidget* m_pSavedParent = nullptr;
    QMetaObject::Connection m_keyboardWatch; // full screen keeps the keyboard
    std::unique_ptr<GridSplitBar> m_pSplitSelectDlg;
    QSize m_szSplitBar;

    // Scratch of the workers' picture preparation, one per channel.
    std::array<std::vector<std::uint8_t>, kVideoGridCells> m_prepScratch;
};
