#include "video/VideoGridDlg.h"

#include "platform/Paths.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "video/ResIds.h"
#include "video/VideoGridPainter.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// The font of the lines the grid says across its middle, in a view of
// `height`.
QFont WaitFont(int height)
{
    QFont font = MakeSkinFont("Arial", 12, 700);
    font.setPixelSize(std::max(12, height / 24));
    return font;
}

// The band `lines` of them take across the middle of `view`.
QRect WaitBand(const QRect& view, int lines, const QFont& font)
{
    const int band = QFontMetrics(font).height() * (lines + 1);
    return QRect(view.left(), view.center().y() - band / 2, view.width(), band);
}

QRect ToQRect(const GridCellRect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

bool ValidChannel(int channel)
{
    return channel >= 0 && channel < kVideoGridCells;
}

constexpr QRgb kNoPicture = 0xFF000000;
constexpr COLORREF kFrameColour = 0x969696;
constexpr COLORREF kVideoLossTextColour = 0x00FF00;
constexpr COLORREF kWarningColour = 0x0000FF;
// The search window's colour for its own waiting line.
constexpr COLORREF kWaitingColour = 0xD7D700;

// The skin's icon pairs, by the id of their mask.
constexpr int kIconPairs[] = {
    OsdIcon::kSpeedPause,  OsdIcon::kSpeedForward,     OsdIcon::kSpeedBackward,       OsdIcon::kAudioPlayed,
    OsdIcon::kAudioOther,  OsdIcon::kPtzState2,        OsdIcon::kPtzState1,           OsdIcon::kStepBack,
    OsdIcon::kStepForward, OsdIcon::kWatermarkChecked, OsdIcon::kWatermarkNotVerified};

} // namespace

CVideoGridDlg::CVideoGridDlg(QWidget* parent) : Wnd(parent, Qt::Widget)
{
    // Every pixel of the update region is painted here.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Runs on while pictures come (see FlushRepaints).
    m_repaintTimer.setTimerType(Qt::PreciseTimer);
    m_repaintTimer.setInterval(kRepaintCoalesceMs);
    QObject::connect(&m_repaintTimer, &QTimer::timeout, this, [this] { FlushRepaints(); });
    SetOsdFont(13, 700, "Arial Bold");
    LoadPictures();
    LoadSkin();
    setGeometry(0, 0, 815, 548);
}

CVideoGridDlg::~CVideoGridDlg() = default;

void CVideoGridDlg::LoadPictures()
{
    const char* files[3] = {"ComMark.bmp", "VdoLoss.bmp", "VdoLoss.bmp"};
    for (int i = 0; i < 3; ++i) {
        const std::string path = Paths::FindProgramFile(files[i]);
        m_substitute[i] = path.empty() ? QImage() : QImage(QString::fromStdString(path));
    }
    m_substituteScaled.clear();
}

void CVideoGridDlg::LoadSkin()
{
    const ResourceLibrary& res = ResourceLibrary::Current();
    for (int pair : kIconPairs)
        m_icons[pair] = GridPainter::CombineIconPair(res.LoadBitmap(pair), res.LoadBitmap(pair + 1));
}

// ---------------------------------------------------------------------------
// Set-up

void CVideoGridDlg::InitCells(int count)
{
    SetTimer(TIMER_FRAME_RATE, kFrameRatePeriodMs);
    m_frameRate.Restart(NowMs());
    SetTimer(TIMER_RATE_STALL, kStallCheckMs);
    m_nCellCount = count;
    const int buffers = count < 0 ? 0 : (count > kVideoGridCells ? kVideoGridCells : count);
    for (int c = 0; c < buffers; ++c)
        if (!m_arrPicture[c])
            m_arrPicture[c] = std::make_unique<PictureBuffer>();
    // The YUV path needs nothing from the display: it is always ready.
    m_bDirectDrawReady = true;
    m_bDirectDraw = true;
    m_nPictureFormat = PictureBuffer::kFormatYuv420;
    SetChannelCount(count);
}

void CVideoGridDlg::SetChannelCount(int count)
{
    std::lock_guard<std::mutex> lock(m_csModel);
    m_model.SetChannelCount(count);
}

void CVideoGridDlg::MoveView(int left, int top, int right, int bottom, int border, COLORREF colour)
{
    const int width = right - left;
    const int height = bottom - top;
    if (width <= 0 || height <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        m_model.SetViewSize(width, height, border);
    }
    m_crBackground = colour;
    setGeometry(left, top, width, height);
    show();
    ObserveRatePace();
    update();
}

bool CVideoGridDlg::SetDirectDraw(bool flag)
{
    if (m_bDirectDrawReady) {
        m_bDirectDraw = flag;
        m_nPictureFormat = flag ? PictureBuffer::kFormatYuv420 : PictureBuffer::kFormatBgr24;
        return true;
    }
    m_bDirectDraw = false;
    m_nPictureFormat = PictureBuffer::kFormatBgr24;
    return false;
}

void CVideoGridDlg::SetPictureFormat(int format)
{
    if (format == PictureBuffer::kFormatYuv420 && m_bDirectDrawReady)
        m_nPictureFormat = format;
    else if (format == PictureBuffer::kFormatBgr24)
        m_nPictureFormat = format;
}

void CVideoGridDlg::SetOsdFont(int points, int weight, const std::string& face)
{
    m_osdFont = MakeSkinFont(face, points, weight);
    ++m_osdFontSerial;
    // Workers fit titles with these widths, never with the font itself.
    const QFontMetrics fm(m_osdFont);
    std::array<int, 256> advances{};
    for (int c = 32; c < 256; ++c)
        advances[c] = fm.horizontalAdvance(QChar(c));
    auto table = std::make_shared<const OsdWidthTable>(advances);
    std::lock_guard<std::mutex> lock(m_csOsd);
    m_osdWidths = std::move(table);
    m_nOsdWeight = weight;
    m_strOsdFace = face;
    m_nOsdPixelHeight = FontPixelHeight(points);
}

void CVideoGridDlg::GetOsdFont(int& points, int& weight, std::string& face) const
{
    std::lock_guard<std::mutex> lock(m_csOsd);
    points = OsdFontPointsFromPixels(m_nOsdPixelHeight);
    weight = m_nOsdWeight;
    face = m_strOsdFace;
}

void CVideoGridDlg::SetOsdMode(int mode)
{
    m_nOsdMode = mode;
    update();
}

int CVideoGridDlg::Border() const
{
    std::lock_guard<std::mutex> lock(m_csModel);
    return m_model.Border();
}

// ---------------------------------------------------------------------------
// Layout and paging

GridLinkState CVideoGridDlg::Link() const
{
    return m_pHost ? m_pHost->LinkState() : GridLinkState{};
}

void CVideoGridDlg::AfterVisibleCellsChanged()
{
    if (m_pHost) {
        const GridLinkState link = Link();
        int channel = -1;
        {
            std::lock_guard<std::mutex> lock(m_csModel);
            channel = m_model.PtzChannelToRequest(link);
        }
        if (channel >= 0)
            m_pHost->RequestPtzChannel(channel);
    }
    ObserveRatePace();
    if (m_pHost)
        m_pHost->OnGridCellsChanged();
    update();
}

bool CVideoGridDlg::SetLayout(int layout)
{
    bool result = false;
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        result = m_model.SetLayout(layout);
    }
    AfterVisibleCellsChanged();
    return result;
}

bool CVideoGridDlg::ShowSingleChannel(int channel)
{
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        if (!m_model.ShowSingleChannel(channel))
            return false;
    }
    m_nSelectedLayout = kVideoLayoutSingle;
    if (m_pHost) {
        const GridLinkState link = Link();
        if (link.connected && link.ptzPanelOpen && link.live && channel != link.ptzChannel)
            m_pHost->RequestPtzChannel(channel);
    }
    ObserveRatePace();
    if (m_pHost)
        m_pHost->OnGridCellsChanged();
    update();
    if (m_pHost) {
        // The lit channel button is the channel's own, wherever a drag has
        // put the channel.
        for (int i = 0; i < kVideoGridCells; ++i)
            m_pHost->SetGridButton(kGridChannelButtonFirst + i, i == channel ? 1 : 0);
        for (int k = 0; k < static_cast<int>(GridLayout::kSplitLayouts.size()); ++k)
            m_pHost->SetGridButton(kGridSplitButtonFirst + k, k == 0 ? 1 : 0);
    }
    return true;
}

void CVideoGridDlg::TakeStreamLayout(int layout, const std::array<int, kVideoGridLayouts>& counts)
{
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        m_model.SetPageCounts(counts);
        m_model.SetLayout(layout);
    }
    m_nSelectedLayout = layout;
    m_bZoomed = false;
}

void CVideoGridDlg::ShowStreamLayout()
{
    AfterVisibleCellsChanged();
    Repaint(true);
}

void CVideoGridDlg::GetLayout(int& layout, std::uint16_t& visible) const
{
    std::lock_guard<std::mutex> lock(m_csModel);
    layout = m_model.Layout();
    visible = m_model.VisibleCells();
}

int CVideoGridDlg::GetPage() const
{
    std::lock_guard<std::mutex> lock(m_csModel);
    return m_model.Page();
}

void CVideoGridDlg::SetHoldPage(bool hold)
{
    std::lock_guard<std::mutex> lock(m_csModel);
    m_model.SetHoldPage(hold);
}

void CVideoGridDlg::UpdateVisibleCells()
{
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        m_model.UpdateVisibleCells();
    }
    AfterVisibleCellsChanged();
}

void CVideoGridDlg::SetPageCounts(const std::array<int, kVideoGridLayouts>& counts)
{
    std::lock_guard<std::mutex> lock(m_csModel);
    m_model.SetPageCounts(counts);
}

// ---------------------------------------------------------------------------
// Masks and map

void CVideoGridDlg::SetActiveChannels(std::uint32_t mask, bool reset)
{
    if (reset)
        m_bRateRestart = true;
    std::lock_guard<std::mutex> lock(m_csModel);
    m_model.SetActiveChannels(static_cast<std::uint16_t>(mask & 0xFFFF), reset);
}

void CVideoGridDlg::MarkChannelVideo(int channel)
{
    std::lock_guard<std::mutex> lock(m_csModel);
    m_model.MarkChannelVideo(channel);
}

void CVideoGridDlg::SetShownChannels(std::uint16_t mask)
{
    std::lock_guard<std::mutex> lock(m_csModel);
    m_model.SetShownChannels(mask);
}

void CVideoGridDlg::ClearReceivedChannels()
{
    m_bRateRestart = true;
    std::lock_guard<std::mutex> lock(m_csModel);
    m_model.ClearReceivedChannels();
}

std::uint16_t CVideoGridDlg::GetActiveChannels() const
{
    std::lock_guard<std::mutex> lock(m_csModel);
    return m_model.ActiveChannels();
}

int CVideoGridDlg::GetCellChannel(int cell) const
{
    std::lock_guard<std::mutex> lock(m_csModel);
    return m_model.GetCellChannel(cell);
}

int CVideoGridDlg::FindChannelCell(int channel) const
{
    std::lock_guard<std::mutex> lock(m_csModel);
    return m_model.FindChannelCell(channel);
}

void CVideoGridDlg::ResetCellMap()
{
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        m_model.ResetCellMap();
    }
    Repaint(true);
}

void CVideoGridDlg::SwapCells(int a, int b)
{
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        m_model.SwapCells(a, b);
    }
    Repaint(true);
}

std::uint16_t CVideoGridDlg::GetVisibleChannels() const
{
    std::lock_guard<std::mutex> lock(m_csModel);
    return m_model.VisibleChannels();
}

int CVideoGridDlg::GetSingleViewChannel(std::uint16_t mask, int& index) const
{
    std::lock_guard<std::mutex> lock(m_csModel);
    return m_model.GetSingleViewChannel(mask, index);
}

int CVideoGridDlg::SingleViewChannel() const
{
    int index = 0;
    return GetSingleViewChannel(0xFFFF, index);
}

bool CVideoGridDlg::IsSingleViewChannel(int channel, std::uint16_t mask) const
{
    std::lock_guard<std::mutex> lock(m_csModel);
    return m_model.IsSingleViewChannel(channel, mask);
}

bool CVideoGridDlg::IsChannelBlocked(int channel) const
{
    std::lock_guard<std::mutex> lock(m_csModel);
    return m_model.IsChannelBlocked(channel);
}

void CVideoGridDlg::SetChannelBlocked(int channel, bool blocked)
{
    std::lock_guard<std::mutex> lock(m_csModel);
    m_model.SetChannelBlocked(channel, blocked);
}

void CVideoGridDlg::Repaint(bool /*erase*/)
{
    // Every repaint paints the whole region it covers, so erasing first
    // changes nothing.
    m_dirtyAll = true;
    if (!m_repaintPosted.exchange(true))
        PostMessage(Handle(), WM_GRID_REPAINT, 0, 0);
}

void CVideoGridDlg::ClearHiddenCells(std::uint16_t mask)
{
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        std::uint16_t shown = m_model.ShownChannels();
        const std::uint16_t visible = m_model.VisibleCells();
        for (int cell = 0; cell < kVideoGridCells; ++cell)
            if ((visible & (1u << cell)) && !(mask & (1u << cell)))
                shown = static_cast<std::uint16_t>(shown & ~(1u << m_model.GetCellChannel(cell)));
        m_model.SetShownChannels(shown);
    }
    Repaint(true);
}

void CVideoGridDlg::HideChannelPictures(std::uint16_t channels)
{
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        m_model.SetShownChannels(static_cast<std::uint16_t>(m_model.ShownChannels() & ~channels));
    }
    Repaint(true);
}

void CVideoGridDlg::DrawCellFrames()
{
    m_bDrawFrames = true;
    Repaint(false);
}

VideoGridModel CVideoGridDlg::ModelSnapshot() const
{
    std::lock_guard<std::mutex> lock(m_csModel);
    return m_model;
}

// ---------------------------------------------------------------------------
// Per-channel data for the workers

PictureBuffer* CVideoGridDlg::GetPicture(int channel)
{
    return ValidChannel(channel) ? m_arrPicture[channel].get() : nullptr;
}

void CVideoGridDlg::ClearPicture(int channel)
{
    if (PictureBuffer* pb = GetPicture(channel))
        pb->ClearWrite();
}

void CVideoGridDlg::FlipPicture(int channel, int width, int height, bool servedModel)
{
    PictureBuffer* pb = GetPicture(channel);
    if (!pb)
        return;
    const bool split = PictureHasSplitFields(height, m_nViewMode.load(), servedModel);
    FlipRgbPicture(pb->WriteBuffer(), width, height, split, m_prepScratch[channel]);
}

void CVideoGridDlg::DeinterlacePicture(int channel, int width, int height, bool rgb, int method)
{
    if (PictureBuffer* pb = GetPicture(channel))
        ::DeinterlacePicture(pb->WriteBuffer(), width, height, rgb, method);
}

void CVideoGridDlg::PrepareYuvPicture(int channel, int width, int height, bool servedModel, bool doubleLines)
{
    PictureBuffer* pb = GetPicture(channel);
    if (!pb || !PictureHasSplitFields(height, m_nViewMode.load(), servedModel))
        return;
    WeaveYuvFields(pb->WriteBuffer(), width, height, doubleLines, m_prepScratch[channel]);
}

bool CVideoGridDlg::GetCellSize(int channel, int& width, int& height) const
{
    std::lock_guard<std::mutex> lock(m_csModel);
    const int cell = m_model.FindChannelCell(channel);
    if (cell < 0)
        return false;
    const GridCellRect r = m_model.CellRect(cell);
    width = r.Width();
    height = r.Height();
    return true;
}

std::shared_ptr<const OsdWidthTable> CVideoGridDlg::OsdWidths() const
{
    std::lock_guard<std::mutex> lock(m_csOsd);
    return m_osdWidths;
}

std::string CVideoGridDlg::FitOsdText(int channel, int cellWidth, std::string_view text, bool localName) const
{
    const std::shared_ptr<const OsdWidthTable> widths = OsdWidths();
    OsdTextMeasurer measure;
    if (widths)
        measure = [widths](std::string_view t) { return widths->Measure(t); };
    return FitOsdCaption(text, channel, localName, cellWidth, measure);
}

int CVideoGridDlg::OsdTextWidth(std::string_view text) const
{
    const std::shared_ptr<const OsdWidthTable> widths = OsdWidths();
    return widths ? widths->Measure(text) : 0;
}

void CVideoGridDlg::SetSpeedIconPos(int /*channel*/, int offset, bool top)
{
    std::lock_guard<std::mutex> lock(m_csOsd);
    m_iconPos.speedOffset = offset;
    m_iconPos.speedTop = top;
}

void CVideoGridDlg::SetWatermarkIconPos(int /*channel*/, int offset, bool /*flag*/)
{
    std::lock_guard<std::mutex> lock(m_csOsd);
    m_iconPos.watermarkOffset = offset;
}

void CVideoGridDlg::SetAudioMark(int channel, int mark, int offset, bool top)
{
    std::lock_guard<std::mutex> lock(m_csOsd);
    if (ValidChannel(channel))
        m_osd[channel].audioMark = mark;
    m_iconPos.audioOffset = offset;
    m_iconPos.audioTop = top;
}

void CVideoGridDlg::SetWatermarkState(int channel, int state)
{
    if (!ValidChannel(channel))
        return;
    std::lock_guard<std::mutex> lock(m_csOsd);
    m_osd[channel].watermarkState = state;
}

// The cell picture of the picture about to be published, at the size of the
// channel's cell on the current page in the pixels of the window's device, as
// the latest paint mapped them (its device pixel ratio goes with it). A
// channel not shown keeps none: its cell, when shown again, is made anew from
// its latest picture anyway.
void CVideoGridDlg::MakeCellPicture(int channel, PictureBuffer& pb, const GridFrame& frame, int format)
{
    QSize size;
    double ratio = 1.0;
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        const int cell = m_model.FindChannelCell(channel);
        if (cell >= 0 && (GridLayout::PlanPage(m_model.Layout(), m_model.Page()).cells & (1u << cell))) {
            size = GridPainter::DeviceRect(m_deviceMapping, ToQRect(m_model.CellRect(cell))).size();
            ratio = m_deviceMapping.scale;
        }
    }
    CellPicture& cp = m_cellPictures[channel];
    QImage image;
    if (size.isEmpty()) {
        std::lock_guard<std::mutex> lock(cp.lock);
        std::swap(image, cp.ready);
        cp.serial = 0;
        cp.captions = {};
        return; // freed outside the lock
    }
    image = m_cellImages.Take(size);
    // Unshared: no copy of its pixels.
    image.setDevicePixelRatio(ratio);
    PictureBuffer::View view;
    view.data = pb.WriteBuffer();
    view.width = frame.width;
    view.height = frame.height;
    view.format = format;
    if (cp.renderer.Render(view, image)) {
        // The captions the painter blends now, where this picture's own are
        // the same (the image is shared, never written once made).
        std::array<CaptionInPicture, 2> captions{};
        std::array<QImage, 2> stamps;
        std::array<QRect, 2> inks;
        {
            std::lock_guard<std::mutex> lock(cp.lock);
            const std::string* texts[2] = {&frame.line1, &frame.line2};
            const COLORREF colours[2] = {frame.colour1, frame.colour2};
            for (std::size_t line = 0; line < 2; ++line) {
                const CaptionStamp& stamp = cp.stamps[line];
                if (!stamp.image.isNull() && stamp.colour == colours[line] &&
                    stamp.image.devicePixelRatio() == ratio &&
                    texts[line]->compare(0, kMaxCaptionChars, stamp.text) == 0) {
                    stamps[line] = stamp.image;
                    inks[line] = stamp.ink;
                    captions[line] = CaptionInPicture{stamp.image.cacheKey(), stamp.offset};
                }
            }
        }
        for (std::size_t line = 0; line < 2; ++line) {
            if (stamps[line].isNull())
                continue;
            if (image.rect().contains(inks[line].translated(captions[line].offset)))
                GridPainter::BlendCaption(image, captions[line].offset, stamps[line], inks[line]);
            else
                captions[line] = CaptionInPicture{};
        }
        std::lock_guard<std::mutex> lock(cp.lock);
        std::swap(image, cp.ready);
        cp.captions = captions;
        // Only this thread publishes the channel: the next serial is known.
        cp.serial = pb.PublishCount() + 1;
    }
    m_cellImages.Give(std::move(image));
}

bool CVideoGridDlg::PublishPicture(int channel, const GridFrame& frame)
{
    PictureBuffer* pb = GetPicture(channel);
    const int format = frame.format >= 0 ? frame.format : m_nPictureFormat.load();
    if (!pb || PictureBuffer::PictureBytes(frame.width, frame.height, format) == 0)
        return false;
    // Made before the picture is published, so a painter that sees the new
    // picture also finds its cell picture.
    MakeCellPicture(channel, *pb, frame, format);
    if (!pb->Publish(frame.width, frame.height, format))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_csOsd);
        ChannelOsd& osd = m_osd[channel];
        osd.line1.assign(frame.line1, 0, kMaxCaptionChars);
        osd.line2.assign(frame.line2, 0, kMaxCaptionChars);
        osd.colour1 = frame.colour1;
        osd.colour2 = frame.colour2;
        osd.frameTime = frame.frameTime;
        osd.rateAt =
            frame.rateAt >= 0 && frame.rateAt <= static_cast<int>(osd.line2.size()) ? frame.rateAt : -1;
        if (frame.audio) {
            osd.audioMark = frame.audio->mark;
            m_iconPos.audioOffset = frame.audio->offset;
            m_iconPos.audioTop = frame.audio->top;
        }
    }
    const std::int64_t now = NowMs();
    m_frameRate.Count(channel, frame.pictureMs, now, frame.streamStart);
    if (m_nViewMode.load() == 1 && frame.pictureMs >= 0) {
        std::lock_guard<std::mutex> lock(m_csLag);
        m_liveLag.Picture(channel, frame.pictureMs, now);
    }
    // Never 0, which stands for no picture yet.
    m_lastPictureMs[channel].store(std::max<std::int64_t>(now, 1));
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        m_model.MarkChannelVideo(channel);
    }
    RequestRepaint(channel);
    return true;
}

std::int64_t CVideoGridDlg::NowMs() const
{
    const auto now = m_now ? m_now() : std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

void CVideoGridDlg::LookAtWaits()
{
    GridLinkState link = Link();
    std::int64_t newest = 0;
    for (const auto& last : m_lastPictureMs)
        newest = std::max(newest, last.load());
    const std::int64_t now = NowMs();
    std::int64_t behind = -1;
    {
        // Each live view reads the recorder's clock afresh: the next may be
        // another recorder's.
        std::lock_guard<std::mutex> lock(m_csLag);
        if (link.live)
            behind = m_liveLag.BehindMs(now);
        else
            m_liveLag.Reset();
    }
    link.liveWaitsForDrive = m_driveLine.Look(link.live, link.liveWaitsForDrive, newest, now, behind);
    link.liveBehindSeconds = m_driveLine.ShownBehindSeconds();
    const std::vector<int> waits = GridWaitTexts(link);
    if (waits == m_waitTextsDrawn && link.playWaitsTurn == m_nPlayTurnDrawn &&
        link.liveBehindSeconds == m_nBehindDrawn)
        return;
    // The band of the lines shown and of those to be: the cells beside it
    // are not painted again.
    QRect view;
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        view = QRect(0, 0, m_model.ViewWidth(), m_model.ViewHeight());
    }
    const QFont font = WaitFont(view.height());
    QRect band = WaitBand(view, static_cast<int>(std::max(waits.size(), m_waitTextsDrawn.size())), font);
    update(band.adjusted(0, -1, 0, 1));
}

QString CVideoGridDlg::WaitLineText(int id, int behindSeconds, int playTurnSeconds)
{
    const ResourceLibrary& texts = ResourceLibrary::Current();
    if (id == IDS_GRID_PLAY_EARLIER_OWED)
        return texts.LoadResString(id).arg(playTurnSeconds);
    if (id != IDS_GRID_LIVE_BEHIND_FOR_DRIVE)
        return texts.LoadResString(id);
    const int s = std::max(behindSeconds, 0);
    QString lag;
    if (s < 60)
        lag = texts.LoadResString(IDS_LAG_SECONDS).arg(s);
    else if (s < 600)
        lag = texts.LoadResString(IDS_LAG_MINUTES_SECONDS).arg(s / 60).arg(s % 60);
    else if (s < 3600)
        lag = texts.LoadResString(IDS_LAG_MINUTES).arg(s / 60);
    else
        lag = texts.LoadResString(IDS_LAG_HOURS_MINUTES).arg(s / 3600).arg(s % 3600 / 60);
    return texts.LoadResString(id).arg(lag);
}

std::int64_t CVideoGridDlg::NewestLivePictureMs() const
{
    std::lock_guard<std::mutex> lock(m_csLag);
    return m_liveLag.NewestStampMs();
}

QStringList CVideoGridDlg::WaitLinesDrawn() const
{
    QStringList lines;
    for (int id : m_waitTextsDrawn)
        lines << WaitLineText(id, m_nBehindDrawn, m_nPlayTurnDrawn);
    return lines;
}

std::vector<QRect> CVideoGridDlg::KeepClearZones() const
{
    std::vector<QRect> zones;
    QRect view;
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        view = QRect(0, 0, m_model.ViewWidth(), m_model.ViewHeight());
    }
    zones.push_back(WaitBand(view, kMaxGridWaitTexts, WaitFont(view.height())));
    if (m_bFullScreen && m_pSplitSelectDlg && !m_szSplitBar.isEmpty())
        zones.push_back(
            ToQRect(RevealZone(view.width(), view.height(), m_szSplitBar.width(), m_szSplitBar.height())));
    return zones;
}

std::vector<QRect> CVideoGridDlg::OverlayZones(bool warnings) const
{
    std::vector<QRect> zones;
    if (!OsdShowsCaptions(m_nOsdMode.load()))
        return zones;
    int font = 0;
    {
        std::lock_guard<std::mutex> lock(m_csOsd);
        font = m_nOsdPixelHeight;
    }
    std::lock_guard<std::mutex> lock(m_csModel);
    const GridLayout::PagePlan plan = GridLayout::PlanPage(m_model.Layout(), m_model.Page());
    for (int cell = 0; cell < kVideoGridCells; ++cell) {
        if (!(plan.cells & (1u << cell)))
            continue;
        const CellOverlayBands bands = OverlayBandsOf(m_model.CellRect(cell), font);
        zones.push_back(ToQRect(bands.top));
        zones.push_back(ToQRect(bands.bottom));
        if (warnings)
            zones.push_back(ToQRect(bands.warning));
    }
    return zones;
}

void CVideoGridDlg::ObserveRatePace()
{
    const int viewMode = m_nViewMode.load();
    int code = m_nSpeedCode;
    if ((viewMode == 2 || viewMode == 3) && m_pHost && m_pHost->GetPlaySpeed(viewMode, code))
        m_nSpeedCode = code;
    const RatePace pace = RatePaceOf(viewMode, code);
    std::vector<int> view{viewMode, pace.shown, pace.num, pace.den};
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        view.push_back(m_model.Layout());
        view.push_back(m_model.Page());
        // Full screen and back lay every cell out anew.
        view.push_back(m_model.ViewWidth());
        view.push_back(m_model.ViewHeight());
        view.push_back(m_model.VisibleCells());
        for (int cell = 0; cell < kVideoGridCells; ++cell)
            view.push_back(m_model.GetCellChannel(cell));
    }
    if (m_rateView.empty()) {
        // The first look: counting began with the cells.
        m_rateView = std::move(view);
        m_frameRate.SetPace(pace);
        return;
    }
    if (m_bRateRestart.exchange(false) || view != m_rateView) {
        m_rateView = std::move(view);
        m_frameRate.Restart(NowMs());
        m_frameRate.SetPace(pace);
        RefreshRateCaptions();
    }
}

// A caption's rate counts pictures: a channel whose pictures stopped shows
// 00, not the last rate it had, and one paused or not yet counted a whole
// period shows none, until its worker writes the caption again.
void CVideoGridDlg::RefreshRateCaptions()
{
    const std::int64_t now = NowMs();
    for (int channel = 0; channel < kVideoGridCells; ++channel) {
        const int rate = m_frameRate.Rate(channel);
        const std::int64_t last = m_lastPictureMs[channel].load();
        const bool stalled = last != 0 && now - last >= kStallMs;
        if (rate >= 0 && !stalled)
            continue;
        const char* shown = rate < 0 ? "" : "00";
        bool changed = false;
        {
            std::lock_guard<std::mutex> lock(m_csOsd);
            ChannelOsd& osd = m_osd[channel];
            // The rate runs to the end of the line, whatever its digits.
            if (osd.rateAt >= 0 && osd.line2.compare(osd.rateAt, std::string::npos, shown) != 0) {
                osd.line2.replace(osd.rateAt, std::string::npos, shown);
                changed = true;
            }
        }
        if (changed)
            RequestRepaint(channel);
    }
}

CVideoGridDlg::PaintStats CVideoGridDlg::GetPaintStats(int channel) const
{
    PaintStats stats;
    if (!ValidChannel(channel))
        return stats;
    if (const PictureBuffer* pb = m_arrPicture[channel].get())
        stats.published = pb->PublishCount();
    stats.painted = m_painted[channel].load();
    stats.captionsInPicture = m_captionsInPicture[channel].load();
    stats.copied = m_copied[channel].load();
    return stats;
}

// ---------------------------------------------------------------------------
// Repaints

void CVideoGridDlg::RequestRepaint(int channel)
{
    m_dirtyChannels.fetch_or(1u << channel);
    if (!m_repaintPosted.exchange(true))
        PostMessage(Handle(), WM_GRID_REPAINT, 0, 0);
}

int ScreenRefreshPeriodMs(double hertz)
{
    if (!(hertz > 1.0 && hertz <= 1000.0))
        hertz = 60.0;
    return std::clamp(static_cast<int>(1000.0 / hertz), 4, 33);
}

int RepaintDelayMs(std::int64_t sinceLastMs, int periodMs, int gatherMs)
{
    const std::int64_t toPeriod = sinceLastMs < 0 ? 0 : std::max<std::int64_t>(0, periodMs - sinceLastMs);
    return static_cast<int>(std::max<std::int64_t>(std::max(gatherMs, 0), toPeriod));
}

void CVideoGridDlg::SetRepaintWait(int ms)
{
    m_repaintGatherMs = ms;
    if (m_repaintTimer.isActive())
        m_repaintTimer.start(ms);
}

void CVideoGridDlg::OnGridRepaint()
{
    // The requests stay collected (and no more are posted) until the
    // timer's end, then are painted at once.
    if (m_repaintTimer.isActive())
        return;
    m_repaintTimer.start(RepaintDelayMs(m_lastRepaint.isValid() ? m_lastRepaint.elapsed() : -1,
                                        RefreshPeriodMs(), m_repaintGatherMs));
}

int CVideoGridDlg::RefreshPeriodMs() const
{
    const QScreen* shown = screen();
    return ScreenRefreshPeriodMs(shown ? shown->refreshRate() : 0.0);
}

void CVideoGridDlg::FlushRepaints()
{
    const std::uint32_t channels = m_dirtyChannels.exchange(0);
    const bool all = m_dirtyAll.exchange(false);
    if (!channels && !all) {
        // Nothing came for a refresh period: requests post again. One made
        // before the flag was cleared saw it set and posted nothing, so it
        // is looked for once more.
        m_repaintTimer.stop();
        m_repaintPosted = false;
        if ((m_dirtyChannels.load() || m_dirtyAll.load()) && !m_repaintPosted.exchange(true))
            OnGridRepaint();
        return;
    }
    m_lastRepaint.start();
    // How far behind live view is changes with the pictures the cells are
    // about to show: the line says it of them, not of those a stall check ago.
    if (m_nViewMode.load() == 1)
        LookAtWaits();
    // While pictures come, the timer runs on with a tick a refresh period,
    // and the requests until the next tick are taken by it without a
    // message each (the flag stays set).
    const int period = RefreshPeriodMs();
    if (m_repaintTimer.interval() != period)
        m_repaintTimer.start(period);
    if (all) {
        update();
        return;
    }
    QRegion cells;
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        const GridLayout::PagePlan plan = GridLayout::PlanPage(m_model.Layout(), m_model.Page());
        for (int channel = 0; channel < kVideoGridCells; ++channel) {
            if (!(channels & (1u << channel)))
                continue;
            const int cell = m_model.FindChannelCell(channel);
            if (cell >= 0 && (plan.cells & (1u << cell)))
                cells += ToQRect(m_model.CellRect(cell));
        }
    }
    // Painted now rather than in a pass of the event loop of its own: the
    // wait for the requests was the wait.
    if (!cells.isEmpty())
        repaint(cells);
}

LRESULT CVideoGridDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_GRID_REPAINT) {
        OnGridRepaint();
        return 0;
    }
    if (msg == WM_SPLIT_SELECT) {
        OnSplitSelect(static_cast<int>(wParam));
        return 0;
    }
    if (msg == WM_SHOW_SPLIT_BAR) {
        OnShowSplitBar(static_cast<int>(wParam));
        return 0;
    }
    if (msg == WM_GRID_LEAVE_FULL) {
        LeaveFullScreen();
        return 0;
    }
    return Wnd::WindowProc(msg, wParam, lParam);
}

void CVideoGridDlg::OnTimer(UINT id)
{
    if (id == TIMER_RATE_STALL) {
        ObserveRatePace();
        RefreshRateCaptions();
        LookAtWaits();
        return;
    }
    if (id != TIMER_FRAME_RATE) {
        Wnd::OnTimer(id);
        return;
    }
    ObserveRatePace();
    m_frameRate.Tick(NowMs());
    RefreshRateCaptions();
    if (m_pHost)
        m_pHost->OnVideoTick();
}

bool CVideoGridDlg::DestroyWindow()
{
    KillTimer(TIMER_FRAME_RATE);
    KillTimer(TIMER_RATE_STALL);
    return Wnd::DestroyWindow();
}

// ---------------------------------------------------------------------------
// Painting

const QImage& CVideoGridDlg::ScaledSubstitute(Substitute which, int width, int height)
{
    const std::array<int, 3> key{int(which), width, height};
    auto it = m_substituteScaled.find(key);
    if (it != m_substituteScaled.end())
        return it->second;
    if (m_substituteScaled.size() > 64)
        m_substituteScaled.clear();
    QImage scaled;
    if (!m_substitute[which].isNull())
        scaled = m_substitute[which]
                     .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_RGB32);
    return m_substituteScaled.emplace(key, std::move(scaled)).first->second;
}

const QStaticText& CVideoGridDlg::CaptionText(int channel, int line, const std::string& text)
{
    PreparedCaption& caption = m_captions[static_cast<std::size_t>(channel)][static_cast<std::size_t>(line)];
    // Laid out again by the painter when drawn in another font.
    if (caption.text != text) {
        caption.text = text;
        caption.image = QImage();
        caption.layout = QStaticText(QString::fromLatin1(text));
        caption.layout.setTextFormat(Qt::PlainText);
        caption.layout.prepare(QTransform(), m_osdFont);
    }
    return caption.layout;
}

namespace {

// Clear pixels round a caption's text box in its image, where glyphs may
// reach past the box.
constexpr int kCaptionMargin = 4;

bool Whole(double v)
{
    return std::abs(v - std::round(v)) < 1e-6;
}

} // namespace

CVideoGridDlg::CaptionPicture CVideoGridDlg::PrepareCaption(const GridPainter::DeviceMapping& mapping,
                                                            bool mapped, int channel, int line, QPoint at,
                                                            const std::string& text, COLORREF colour)
{
    CaptionText(channel, line, text);
    if (!mapped || text.empty())
        return {};
    // The text's corner on the device, a whole pixel and a fraction. Glyphs
    // drawn on the same fractions of device pixels are the same pixels: the
    // picture is drawn with its text on that fraction.
    const double x = mapping.scale * at.x() + mapping.dx;
    const double y = mapping.scale * at.y() + mapping.dy;
    const int wholeX = static_cast<int>(std::floor(x + 1e-6));
    const int wholeY = static_cast<int>(std::floor(y + 1e-6));
    const QPointF phase(Whole(x) ? 0.0 : x - wholeX, Whole(y) ? 0.0 : y - wholeY);
    const int margin = static_cast<int>(std::ceil(mapping.scale * kCaptionMargin - 1e-6));
    PreparedCaption& caption = m_captions[static_cast<std::size_t>(channel)][static_cast<std::size_t>(line)];
    if (caption.image.isNull() || caption.colour != colour || caption.fontSerial != m_osdFontSerial ||
        caption.image.devicePixelRatio() != mapping.scale || caption.phase != phase) {
        // Its size is known once laid out in the font it is drawn in.
        if (caption.fontSerial != m_osdFontSerial)
            caption.layout.prepare(QTransform(), m_osdFont);
        const QSizeF size = caption.layout.size();
        QImage image(static_cast<int>(std::ceil(size.width() * mapping.scale)) + 2 * margin + 1,
                     static_cast<int>(std::ceil(size.height() * mapping.scale)) + 2 * margin + 1,
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(mapping.scale);
        image.fill(Qt::transparent);
        {
            QPainter ip(&image);
            ip.setFont(m_osdFont);
            ip.setPen(fromColorRef(colour));
            ip.drawStaticText(
                QPointF((margin + phase.x()) / mapping.scale, (margin + phase.y()) / mapping.scale),
                caption.layout);
        }
        caption.ink = GridPainter::CaptionInk(image);
        caption.image = std::move(image);
        caption.phase = phase;
        caption.colour = colour;
        caption.fontSerial = m_osdFontSerial;
    }
    CaptionPicture picture;
    picture.prepared = &caption;
    picture.device = QPoint(wholeX - margin, wholeY - margin);
    picture.blendable = phase.isNull() && Whole(mapping.scale * kCaptionMargin);
    return picture;
}

void CVideoGridDlg::DrawSubstitute(QPainter& p, Substitute which, const GridCellRect& r)
{
    const QImage& img = ScaledSubstitute(which, r.Width(), r.Height());
    if (img.isNull())
        p.fillRect(ToQRect(r), QColor::fromRgb(kNoPicture));
    else
        p.drawImage(QPoint(r.left, r.top), img);
}

void CVideoGridDlg::DrawPictureCell(QPainter& p, const GridPainter::DeviceMapping& mapping, int channel,
                                    const GridCellRect& r, const GridLinkState& link)
{
    PictureBuffer* pb = GetPicture(channel);
    // Read before the cell picture: a cell picture is stored before its
    // picture is published, so one made of the latest is found below.
    const std::uint64_t latest = pb ? pb->PublishCount() : 0;
    const CellOverlay overlay = PlanOverlay(p, channel, r);
    if (latest == 0) {
        p.fillRect(ToQRect(r), QColor::fromRgb(kNoPicture));
        DrawOverlays(p, channel, r, link, overlay, 0);
        return;
    }
    const QPoint at(r.left, r.top);
    const QSize size = GridPainter::DeviceRect(mapping, ToQRect(r)).size();
    CellPicture& cp = m_cellPictures[channel];
    std::uint64_t serial = 0;
    bool drawn = false;
    unsigned inPicture = 0;
    {
        // Copied under the lock: a worker's trade waits for one copy at
        // most, and the image it draws into next is never still shared with
        // the painter, so it is never made anew.
        std::lock_guard<std::mutex> lock(cp.lock);
        // A caption in the picture that this paint would not blend there
        // (another text, mode, font or place) makes the picture unfit.
        bool fit = true;
        for (std::size_t line = 0; line < 2; ++line) {
            if (cp.captions[line].key == 0)
                continue;
            const CaptionPlan& plan = overlay.captions[line];
            if (plan.shown && plan.inPicture.key != 0 && plan.inPicture == cp.captions[line])
                inPicture |= 1u << line;
            else
                fit = false;
        }
        if (fit && cp.ready.size() == size && cp.ready.devicePixelRatio() == mapping.scale &&
            cp.serial >= latest) {
            serial = cp.serial;
            if (GridPainter::DrawCellPicture(p, at, cp.ready))
                m_copied[channel].fetch_add(1);
            drawn = true;
        }
    }
    if (!drawn) {
        inPicture = 0;
        // No cell picture of this size of the latest picture: the layout,
        // the window or its screen changed since, or the cell was not shown
        // when the worker made it. Made here once; a picture of another
        // size is never shown.
        const PictureBuffer::View view = pb->Acquire();
        QImage image = m_cellImages.Take(size);
        image.setDevicePixelRatio(mapping.scale);
        if (!m_renderer.Render(view, image))
            image.fill(kNoPicture);
        serial = view.serial;
        if (GridPainter::DrawCellPicture(p, at, image))
            m_copied[channel].fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(cp.lock);
            if (cp.ready.size() != size || cp.ready.devicePixelRatio() != mapping.scale ||
                cp.serial <= serial) {
                std::swap(image, cp.ready);
                cp.serial = serial;
                cp.captions = {};
            }
        }
        m_cellImages.Give(std::move(image));
    }
    if (serial != m_shownSerial[channel]) {
        m_shownSerial[channel] = serial;
        m_painted[channel].fetch_add(1);
    }
    if (inPicture)
        m_captionsInPicture[channel].fetch_add(static_cast<std::uint64_t>(std::popcount(inPicture)));
    DrawOverlays(p, channel, r, link, overlay, inPicture);
}

CVideoGridDlg::CellOverlay CVideoGridDlg::PlanOverlay(const QPainter& p, int channel, const GridCellRect& r)
{
    CellOverlay overlay;
    overlay.osdMode = m_nOsdMode.load();
    {
        std::lock_guard<std::mutex> lock(m_csOsd);
        overlay.osd = m_osd[channel];
        overlay.pos = m_iconPos;
    }
    GridPainter::DeviceMapping mapping;
    const bool mapped = GridPainter::PainterMapping(p, mapping);
    // The cell picture begins on this device pixel, however it is painted.
    const QRect cell = GridPainter::DeviceRect(mapping, ToQRect(r));
    // The captions the cell's next picture may hold.
    std::array<const PreparedCaption*, 2> stampFrom{};
    const std::string* texts[2] = {&overlay.osd.line1, &overlay.osd.line2};
    const COLORREF colours[2] = {overlay.osd.colour1, overlay.osd.colour2};
    if (OsdShowsCaptions(overlay.osdMode)) {
        // A laid-out text is placed by its top: its baseline lies an ascent
        // below, where the captions have theirs.
        const QPoint at[2] = {
            QPoint(r.left + kCaptionX, r.top + kCaptionY),
            QPoint(r.left + kCaptionX, r.top + SecondCaptionTop(r.Height(), m_nOsdPixelHeight))};
        for (std::size_t line = 0; line < 2; ++line) {
            if (line == 1 && !OsdShowsSecondLine(overlay.osdMode))
                break;
            CaptionPlan& plan = overlay.captions[line];
            plan.shown = !texts[line]->empty();
            plan.at = at[line];
            plan.colour = colours[line];
            const CaptionPicture picture = PrepareCaption(mapping, mapped, channel, static_cast<int>(line),
                                                          plan.at, *texts[line], plan.colour);
            if (!picture.prepared)
                continue;
            const PreparedCaption& prepared = *picture.prepared;
            if (picture.blendable)
                plan.image = &prepared.image;
            // Into the cell picture only where its glyphs lie inside it,
            // clear of the edge pixels the painter's clip may round either
            // way.
            const QPoint offset = picture.device - cell.topLeft();
            const QRect ink = prepared.ink.translated(offset);
            if (ink.isEmpty() || ink.left() < 1 || ink.top() < 1 || ink.right() > cell.width() - 2 ||
                ink.bottom() > cell.height() - 2)
                continue;
            plan.inPicture = CaptionInPicture{prepared.image.cacheKey(), offset};
            stampFrom[line] = &prepared;
        }
    }
    CellPicture& cp = m_cellPictures[channel];
    std::lock_guard<std::mutex> lock(cp.lock);
    for (std::size_t line = 0; line < 2; ++line) {
        CaptionStamp& stamp = cp.stamps[line];
        const PreparedCaption* from = stampFrom[line];
        if (!from) {
            if (!stamp.image.isNull())
                stamp = CaptionStamp{};
            continue;
        }
        // An image is made anew for another text or colour: the same image
        // in the same place is the same stamp.
        const CaptionInPicture& now = overlay.captions[line].inPicture;
        if (stamp.image.cacheKey() != now.key || stamp.offset != now.offset)
            stamp = CaptionStamp{*texts[line], colours[line], from->image, from->ink, now.offset};
    }
    return overlay;
}

void CVideoGridDlg::DrawOverlays(QPainter& p, int channel, const GridCellRect& r, const GridLinkState& link,
                                 const CellOverlay& overlay, unsigned inPicture)
{
    const int osdMode = overlay.osdMode;
    if (!OsdShowsCaptions(osdMode))
        return;
    const ChannelOsd& osd = overlay.osd;
    const IconPositions& pos = overlay.pos;
    const int viewMode = m_nViewMode.load();
    const int cw = r.Width();
    const int ch = r.Height();
    // Clipped to the cell once something is drawn: most paints of a cell
    // draw nothing over its picture.
    bool clipped = false;
    const auto clip = [&] {
        if (clipped)
            return;
        p.save();
        p.setClipRect(ToQRect(r));
        clipped = true;
    };

    // Captions: glyphs drawn where their picture would not give the same.
    for (std::size_t line = 0; line < 2; ++line) {
        const CaptionPlan& plan = overlay.captions[line];
        if (!plan.shown || (inPicture & (1u << line)))
            continue;
        clip();
        if (plan.image) {
            p.drawImage(plan.at - QPoint(kCaptionMargin, kCaptionMargin), *plan.image);
        } else {
            p.setFont(m_osdFont);
            p.setPen(fromColorRef(plan.colour));
            p.drawStaticText(plan.at, m_captions[channel][line].layout);
        }
    }

    // Icons.
    OsdCellState s;
    s.viewMode = viewMode;
    s.osdMode = osdMode;
    s.channel = channel;
    s.soundDevice = m_pHost && m_pHost->HasSoundDevice();
    s.audioMark = osd.audioMark;
    s.audioOffset = pos.audioOffset;
    s.audioTop = pos.audioTop;
    s.ptzShown = link.connected && link.ptzMode != 0 && link.ptzChannel == channel;
    s.ptzMode = link.ptzMode;
    s.speedCode = m_nSpeedCode;
    s.speedOffset = pos.speedOffset;
    s.speedTop = pos.speedTop;
    s.watermarkState = osd.watermarkState;
    s.watermarkOffset = pos.watermarkOffset;
    for (const OsdIconBlit& blit : LayoutOsdIcons(s, cw, ch)) {
        const auto it = m_icons.find(blit.pair);
        if (it == m_icons.end() || it->second.isNull())
            continue;
        const QImage& icon = it->second;
        const int width = std::min(blit.width, icon.width() - blit.srcX);
        if (width <= 0)
            continue;
        clip();
        p.drawImage(QPoint(r.left + blit.x, r.top + blit.y), icon,
                    QRect(blit.srcX, 0, width, std::min(OsdIcon::kSize, icon.height())));
    }

    if (clipped)
        p.restore();
    DrawWatermarkWarning(p, channel, r);
}

// A recording that failed its watermark check says so across the cell, also
// where no picture of it could be shown (a tampered frame the decoder refused).
void CVideoGridDlg::DrawWatermarkWarning(QPainter& p, int channel, const GridCellRect& r)
{
    if (channel < 0 || channel >= kVideoGridCells || m_nViewMode.load() != 3 ||
        !OsdShowsCaptions(m_nOsdMode.load()))
        return;
    {
        std::lock_guard<std::mutex> lock(m_csOsd);
        if (m_osd[channel].watermarkState != 2)
            return;
    }
    p.save();
    p.setClipRect(ToQRect(r));
    QFont warn = MakeSkinFont("Arial", 10, 700);
    warn.setPixelSize(std::max(1, r.Height() / 8));
    p.setFont(warn);
    p.setPen(fromColorRef(kWarningColour));
    p.drawText(ToQRect(r), Qt::AlignCenter | Qt::TextSingleLine,
               ResourceLibrary::Current().LoadResString(IDS_GRID_WATERMARK_WARNING));
    p.restore();
}

void CVideoGridDlg::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    // Cell pictures are made in the device's pixels: the workers make the
    // next ones as this paint maps the cells.
    GridPainter::DeviceMapping mapping;
    GridPainter::PainterMapping(p, mapping);
    VideoGridModel model;
    {
        std::lock_guard<std::mutex> lock(m_csModel);
        model = m_model;
        m_deviceMapping = mapping;
    }
    const GridLinkState link = Link();
    const int viewMode = m_nViewMode.load();
    if ((viewMode == 2 || viewMode == 3) && m_pHost) {
        int code = 0;
        if (m_pHost->GetPlaySpeed(viewMode, code))
            m_nSpeedCode = code;
    }
    const QRegion& region = e->region();
    const GridLayout::PagePlan plan = GridLayout::PlanPage(model.Layout(), model.Page());
    // The device's pixels per logical one, in thousandths, as cell sizes
    // there change with it.
    const std::array<int, 4> view{model.Layout(), model.ViewWidth(), model.ViewHeight(),
                                  static_cast<int>(mapping.scale * 1000.0 + 0.5)};
    if (view != m_substituteView) {
        m_substituteScaled.clear();
        m_cellImages.Clear();
        m_substituteView = view;
    }

    // The background shows only between the cells. A paint of cells alone
    // (as a picture's is) has none, which is seen without region arithmetic.
    const auto insideACell = [&](const QRect& area) {
        for (int i = 0; i < kVideoGridCells; ++i)
            if (((plan.cells & (1u << i)) && ToQRect(model.CellRect(i)).contains(area)) ||
                ((plan.emptyPositions & (1u << i)) && ToQRect(model.PositionRect(i)).contains(area)))
                return true;
        return false;
    };
    if (!std::all_of(region.begin(), region.end(), insideACell)) {
        QRegion background = region;
        for (int i = 0; i < kVideoGridCells; ++i) {
            if (plan.cells & (1u << i))
                background -= ToQRect(model.CellRect(i));
            if (plan.emptyPositions & (1u << i))
                background -= ToQRect(model.PositionRect(i));
        }
        for (const QRect& r : background)
            p.fillRect(r, fromColorRef(m_crBackground));
    }

    for (int cell = 0; cell < kVideoGridCells; ++cell) {
        if (!(plan.cells & (1u << cell)))
            continue;
        const GridCellRect r = model.CellRect(cell);
        if (r.IsEmpty() || !region.intersects(ToQRect(r)))
            continue;
        const int channel = model.GetCellChannel(cell);
        switch (model.DecideCell(cell, link)) {
        case CellShow::Picture:
            DrawPictureCell(p, mapping, channel, r, link);
            break;
        case CellShow::Empty:
            DrawSubstitute(p, kSubEmpty, r);
            DrawWatermarkWarning(p, channel, r);
            break;
        case CellShow::Blocked:
            DrawSubstitute(p, kSubBlocked, r);
            break;
        case CellShow::VideoLoss: {
            DrawSubstitute(p, kSubLoss, r);
            const int osdMode = m_nOsdMode.load();
            if (OsdShowsCaptions(osdMode) && (link.camerasInUse & (1u << channel))) {
                p.save();
                p.setClipRect(ToQRect(r));
                p.setFont(m_osdFont);
                p.setPen(fromColorRef(kVideoLossTextColour));
                p.drawText(r.left + kCaptionX, r.top + kCaptionY + QFontMetrics(m_osdFont).ascent(),
                           QString::fromStdString(VideoLossText(channel, osdMode)));
                p.restore();
            }
            break;
        }
        }
    }
    for (int position = 0; position < kVideoGridCells; ++position) {
        if (!(plan.emptyPositions & (1u << position)))
            continue;
        const GridCellRect r = model.PositionRect(position);
        if (!r.IsEmpty() && region.intersects(ToQRect(r)))
            DrawSubstitute(p, kSubEmpty, r);
    }

    // While a Play waits for its answer the recorder has stopped its live
    // streams and nothing plays yet; while the setup image is awaited the
    // window asked for has not come; behind a download's slow drive live
    // pictures stop: the grid says why it stands still, where the operator
    // looks.
    GridLinkState waitLink = link;
    waitLink.liveWaitsForDrive = m_driveLine.Shown();
    waitLink.liveBehindSeconds = m_driveLine.ShownBehindSeconds();
    m_waitTextsDrawn = GridWaitTexts(waitLink);
    m_nPlayTurnDrawn = waitLink.playWaitsTurn;
    m_nBehindDrawn = waitLink.liveBehindSeconds;
    if (const std::vector<int>& waits = m_waitTextsDrawn; !waits.empty()) {
        const QRect view(0, 0, model.ViewWidth(), model.ViewHeight());
        const QFont font = WaitFont(view.height());
        const int lineHeight = QFontMetrics(font).height();
        const QRect area = WaitBand(view, static_cast<int>(waits.size()), font);
        p.fillRect(area, QColor(0, 0, 0, 160));
        p.setFont(font);
        p.setPen(fromColorRef(kWaitingColour));
        int top = area.top() + lineHeight / 2;
        for (int id : waits) {
            p.drawText(QRect(view.left(), top, view.width(), lineHeight),
                       Qt::AlignCenter | Qt::TextSingleLine,
                       WaitLineText(id, m_nBehindDrawn, m_nPlayTurnDrawn));
            top += lineHeight;
        }
    }
    if (m_bDrawFrames.exchange(false)) {
        std::array<GridCellRect, 16> frames;
        const int n = GridLayout::CellFrameRects(model.Layout(), model.ViewWidth(), model.ViewHeight(),
                                                 model.Border(), frames);
        QPen pen(fromColorRef(kFrameColour));
        pen.setWidth(2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < n; ++i) {
            const GridCellRect& f = frames[i];
            p.drawRect(QRect(f.left, f.top, f.Width() - 1, f.Height() - 1));
        }
    }
    DrawDragImage(p);
}
