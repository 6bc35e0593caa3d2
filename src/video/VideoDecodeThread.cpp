/*
 * Decodes one grid channel's frames on a worker thread of its own and publishes each picture to
 * the grid. Producers call Queue, which appends under m_csQueue and, once the queue reaches its
 * limit, drops everything waiting and flags the next entry as following a cut; ThreadMain takes
 * entries one at a time through Take and hands them to Process. Process checks the framing, waits
 * for a key frame after a new stream or size and sheds non-key frames during a backlog; Decode
 * runs the decoder entry points and the grid's picture preparation, and Publish builds the
 * captions, icon positions and audio mark. The queue and the flags m_bStop, m_bDiscard, m_bTaking
 * and m_bRunning are guarded by m_csQueue; Stop ends the worker and WaitDrained waits for it to
 * run dry.
 */
#include "video/VideoDecodeThread.h"

#include "platform/ResourceLibrary.h"
#include "platform/Trace.h"
#include "video/ResIdsDecode.h"
#include "video/VideoGridOsd.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Word indices in the decoder context: the held word decides whether Uninit runs at the end, the
// first-init word is set to 1 before the first Init, and the format word receives the output
// format.
constexpr int kContextHeld = 4;
constexpr int kContextFirstInit = 5;
constexpr int kContextFormat = 6;
constexpr std::uint32_t kDecoderYuv = 0;
constexpr std::uint32_t kDecoderBgr = 3;

// A caption line holds at most this many characters.
constexpr std::size_t kMaxCaption = 259;

// BGR24 maps to 3; every other picture format, YUV 4:2:0 included, maps to 0.
std::uint32_t DecoderFormatWord(int pictureFormat)
{
    return pictureFormat == PictureBuffer::kFormatBgr24 ? kDecoderBgr : kDecoderYuv;
}

// Keeps at most the first 259 bytes, so the text fits the 260-byte buffer in Publish together with
// its terminator.
std::string CutCaption(std::string s)
{
    if (s.size() > kMaxCaption)
        s.resize(kMaxCaption);
    return s;
}

// Answer 2 gives mark 0, answer 1 gives mark 1 and answer 0 gives -1, each with `set` true.
int AnswerToMark(int answer, bool multi, bool& set)
{
    set = true;
    switch (answer) {
    case 2:
        return 0;
    case 1:
        return 1;
    case 0:
        return -1;
    default:
        // The single-source decision leaves an unknown answer alone; the
        // multi-channel one clears the mark.
        set = multi;
        return -1;
    }
}

} // namespace

// ---------------------------------------------------------------------------

std::optional<GridFrame::AudioMark> DecideAudioMark(int viewMode, bool multi, const AudioMarkInputs& in, int offset)
{
    // Mark -1 at offset 0 clears the audio icon; every view mode outside 1 to 3 gets it.
    const GridFrame::AudioMark none{-1, 0, false};
    if (viewMode < 1 || viewMode > 3)
        return none;
    // Without a source no decision is made at all, which differs from returning the cleared mark.
    if (!in.source)
        return std::nullopt;
    bool known = false;
    // Example: in mode 2 with solo channel 5, play state 3 and speed 1 the answer counts; at speed
    // 2 it does not, and a single source then gets mark -1 at the caller's offset.
    if (viewMode == 1)
        known = in.soloChannel != 0;
    else if (viewMode == 2)
        known = in.soloChannel != 0 && in.playState == 3 && in.playSpeed == 1;
    else
        known = in.playState == 3 && in.playSpeed == 1;
    if (!known)
        return multi ? none : GridFrame::AudioMark{-1, offset, false};
    bool set = false;
    const int mark = AnswerToMark(in.answer, multi, set);
    if (!set)
        return std::nullopt;
    return GridFrame::AudioMark{mark, offset, false};
}

// Only the widths used in the caption's "WxH": 352 is shown as 360, 704 as 720 and 176 as 180; all
// others unchanged.
int ShownPictureWidth(int width)
{
    switch (width) {
    case 352:
        return 360;
    case 704:
        return 720;
    case 176:
        return 180;
    default:
        return width;
    }
}

// ---------------------------------------------------------------------------

CVideoDecodeThread::CVideoDecodeThread(int channel, GridSink& grid, DecodeEnv& env,
                                       const DecoderEntryPoints& decoder, DecodeWorkerOptions options)
    : m_nChannel(channel), m_grid(grid), m_env(env), m_decoder(decoder), m_options(std::move(options))
{
    // Indexed by view mode minus one; only labels the options leave empty are loaded from the
    // resources.
    static constexpr int kLabelIds[3] = {IDS_DECODE_LABEL_LIVE, IDS_DECODE_LABEL_REMOTE, IDS_DECODE_LABEL_LOCAL};
    for (int i = 0; i < 3; ++i) {
        if (m_options.modeLabels[i].empty())
            m_options.modeLabels[i] = ResourceLibrary::Current().LoadResString(kLabelIds[i]).toStdString();
    }
    // Never below kBacklogCount, so backlog shedding in Process begins before Queue cuts the whole
    // queue.
    if (m_options.queueLimit < kBacklogCount)
        m_options.queueLimit = kBacklogCount;
    // Set before the thread starts, so a WaitDrained that runs first does not take the worker for
    // ended.
    m_bRunning = true;
    m_thread = std::thread([this] { ThreadMain(); });
}

CVideoDecodeThread::~CVideoDecodeThread()
{
    Stop();
}

// Null frames return false uncounted; while discarding or stopping, frames are refused and counted
// as refused.
bool CVideoDecodeThread::Queue(std::unique_ptr<QueuedFrame> frame)
{
    if (!frame)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_csQueue);
        if (m_bDiscard || m_bStop) {
            ++m_stats.refused;
            return false;
        }
        // Example: with a limit of 40 and 40 waiting, all 40 are added to shed, the queue is
        // emptied, and the new frame alone carries afterCut, since the exchange clears the flag
        // again.
        if (static_cast<int>(m_queue.size()) >= m_options.queueLimit) {
            // The worker has fallen this far behind: what waits is stale.
            // The next frame taken starts over at a key frame.
            m_stats.shed += m_queue.size();
            m_queue.clear();
            m_bCutPending = true;
        }
        m_queue.push_back(Entry{std::move(frame), std::exchange(m_bCutPending, false)});
        ++m_stats.queued;
    }
    m_wake.notify_one();
    return true;
}

void CVideoDecodeThread::SetDiscard(bool discard)
{
    {
        std::lock_guard<std::mutex> lock(m_csQueue);
        m_bDiscard = discard;
    }
    m_wake.notify_all();
}

// The same measure Take hands to Process: two more than the waiting frames, so an empty queue
// reports 2.
int CVideoDecodeThread::QueueCount() const
{
    std::lock_guard<std::mutex> lock(m_csQueue);
    return 2 + static_cast<int>(m_queue.size());
}

// True once the queue is empty and no frame is in hand, or once the worker has ended; false when
// the bound runs out first.
bool CVideoDecodeThread::WaitDrained(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(m_csQueue);
    return m_drained.wait_for(lock, bound, [this] { return m_queue.empty() && (!m_bTaking || !m_bRunning); });
}

void CVideoDecodeThread::Stop()
{
    {
        // Set under the queue lock so that Take's wait cannot miss it; frames still queued are not
        // processed after this.
        std::lock_guard<std::mutex> lock(m_csQueue);
        m_bStop = true;
    }
    m_wake.notify_all();
    // Serialises concurrent Stop calls, for example an explicit one and the destructor's.
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach(); // cannot happen from the worker's own calls; never join oneself
        else
            m_thread.join();
    }
}

CVideoDecodeThread::Stats CVideoDecodeThread::GetStats() const
{
    Stats s;
    s.queued = m_stats.queued;
    s.refused = m_stats.refused;
    s.published = m_stats.published;
    s.waitingKey = m_stats.waitingKey;
    s.shed = m_stats.shed;
    s.failed = m_stats.failed;
    s.discarded = m_stats.discarded;
    s.dropLive = m_stats.dropLive;
    s.decoderCalls = m_stats.decoderCalls;
    s.reinits = m_stats.reinits;
    s.notDecoded = m_stats.notDecoded;
    return s;
}

// ---------------------------------------------------------------------------
// The worker's thread

void CVideoDecodeThread::ThreadMain()
{
    // The context is zeroed and given the grid's current format before Init, so the decoder starts
    // out writing that format.
    std::memset(&m_decContext, 0, sizeof m_decContext);
    m_decContext.word[kContextFirstInit] = 1;
    m_nFormat = m_grid.GetPictureFormat();
    m_decContext.word[kContextFormat] = DecoderFormatWord(m_nFormat);
    // A failed Init is reported, but the loop still runs.
    if (m_decoder.Init && !InitDecoder()) {
        TRACE("DecodeLoop: decoder init failed on channel %d\n", m_nChannel);
        m_env.ReportDecoderInitError();
    }
    // Together with the missing key frame, every frame is shed until the first key frame arrives.
    m_bDropping = true;
    // Read once: the worker keeps this view mode for its whole life.
    m_nViewMode = m_grid.GetViewMode();
    m_grid.ClearZoom();

    for (;;) {
        int count = 0;
        bool afterCut = false;
        std::unique_ptr<QueuedFrame> frame = Take(count, afterCut);
        // Take returns null only on Stop.
        if (!frame)
            break;
        if (m_bDiscard) {
            ++m_stats.discarded;
        } else {
            // Catching here keeps one bad frame from ending the thread.
            try {
                Process(*frame, count, afterCut);
            } catch (...) {
                // A frame that cannot be handled (out of memory building its
                // captions) is lost; the next one is taken as usual.
                ++m_stats.failed;
            }
        }
        frame.reset();
        // Clearing m_bTaking and then notifying only when the queue is empty lets WaitDrained wake
        // right after the last frame has been finished.
        bool empty = false;
        {
            std::lock_guard<std::mutex> lock(m_csQueue);
            m_bTaking = false;
            empty = m_queue.empty();
        }
        if (empty)
            m_drained.notify_all();
    }

    // Uninit runs only when the context's held word is set.
    if (m_decContext.word[kContextHeld] != 0 && m_decoder.Uninit)
        m_decoder.Uninit(&m_decContext);
    // The channel's audio icon is cleared once the worker ends.
    m_grid.SetAudioMark(m_nChannel, -1, 0, false);
    {
        std::lock_guard<std::mutex> lock(m_csQueue);
        // With m_bRunning cleared, WaitDrained returns true even if frames remain queued after
        // Stop.
        m_bRunning = false;
    }
    m_drained.notify_all();
}

std::unique_ptr<QueuedFrame> CVideoDecodeThread::Take(int& count, bool& afterCut)
{
    std::unique_lock<std::mutex> lock(m_csQueue);
    m_wake.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
    // Stop wins over waiting frames.
    if (m_bStop)
        return nullptr;
    // Counted before the pop: with five entries (this one included), count is 7.
    count = 2 + static_cast<int>(m_queue.size());
    Entry e = std::move(m_queue.front());
    m_queue.pop_front();
    m_bTaking = true;
    afterCut = e.afterCut;
    return std::move(e.frame);
}

bool CVideoDecodeThread::InitDecoder()
{
    // Uninit first, so a re-init from CallDecoder releases the earlier state; success means Init
    // returned 0.
    if (m_decoder.Uninit)
        m_decoder.Uninit(&m_decContext);
    return m_decoder.Init(&m_decContext) == 0;
}

void CVideoDecodeThread::SetOutputFor(int width, int height)
{
    // The library writes no more than the picture buffer holds.
    if (m_decoder.SetOutput)
        m_decoder.SetOutput(&m_decContext, width, height, static_cast<int>(PictureBuffer::kCapacity));
}

void CVideoDecodeThread::Process(const QueuedFrame& queued, int count, bool afterCut)
{
    FrameInfo info;
    WireHeader header;
    const std::uint8_t* frame = nullptr;
    std::size_t frameSize = 0;
    // Rejects unreadable items and frame sizes below the header or beyond the bytes actually
    // present.
    if (!ReadQueuedItem(queued.item.data(), queued.item.size(), info, header, frame, frameSize) ||
        info.frame_size < kFrameHeaderSize || info.frame_size > frameSize) {
        ++m_stats.failed;
        return;
    }
    // Dropping a live frame also forgets the key frame, so decoding resumes only at the next one.
    if (m_env.DropLiveFrame(m_nChannel)) {
        ++m_stats.dropLive;
        m_bHaveKey = false;
        return;
    }

    // Live mode stamps the frame's own seconds, playback modes the playback clock, and any other
    // mode 0.
    std::uint32_t frameTime = 0;
    if (m_nViewMode == 1)
        frameTime = info.time_sec;
    else if (m_nViewMode == 2 || m_nViewMode == 3)
        frameTime = m_env.PlaybackClockTime(m_nViewMode);
    m_env.SetMainClockTime(frameTime);

    // A new stream, or a new picture size within one, waits for a key frame.
    bool keyTest = false;
    const std::int64_t generation = info.stream_seq;
    if (generation != m_nLastGeneration) {
        m_nLastGeneration = generation;
        m_nLastWidth = info.width;
        m_nLastHeight = info.height;
        m_bHaveKey = false;
        keyTest = true;
    } else if (info.width != m_nLastWidth || info.height != m_nLastHeight) {
        m_nLastWidth = info.width;
        m_nLastHeight = info.height;
        m_nLastGeneration = -1; // the frame after this one starts a stream again
        m_bHaveKey = false;
        keyTest = true;
    } else {
        keyTest = !m_bHaveKey;
    }
    // Non-key frames are counted as waiting for a key; a key frame starts the stream and is
    // decoded.
    if (keyTest) {
        if (info.frame_type != 1) {
            m_bDropping = true;
            ++m_stats.waitingKey;
            return;
        }
        m_bHaveKey = true;
        StartStream(info);
    }

    // Backlog: more than 28 frames waited when this one was taken, or the
    // queue was cut before it.
    if (count > kBacklogCount || afterCut)
        m_bDropping = true;
    // Type 1 (key) ends shedding; types 0 and 2 are shed while dropping; any other type is counted
    // and never decoded.
    switch (info.frame_type) {
    case 1:
        m_bDropping = false;
        break;
    case 0:
    case 2:
        if (m_bDropping) {
            ++m_stats.shed;
            return;
        }
        break;
    default:
        ++m_stats.notDecoded;
        return;
    }
    Decode(info, frame, queued.arrival, frameTime);
}

// Refreshes the format and output size, clears the old picture and marks the next published frame
// as a stream start.
void CVideoDecodeThread::StartStream(const FrameInfo& info)
{
    // The grid's format, not the setting, decides what the decoder writes.
    m_nFormat = m_grid.GetPictureFormat();
    m_decContext.word[kContextFormat] = DecoderFormatWord(m_nFormat);
    SetOutputFor(info.width, info.height);
    m_grid.ClearPicture(m_nChannel);
    m_bStreamStart = true;
}

// A reinit answer re-inits and restores the last size before calling again, and an again answer
// calls again; after kMaxDecodeCalls calls the last answer is returned, which Decode counts as
// failed unless it is a picture.
int CVideoDecodeThread::CallDecoder(const std::uint8_t* data, int length, std::uint8_t* picture)
{
    int result = kDecodeBad;
    for (int calls = 1;; ++calls) {
        result = m_decoder.GetOneFrame(&m_decContext, data, length, picture);
        ++m_stats.decoderCalls;
        if (result == kDecodeReinit) {
            ++m_stats.reinits;
            InitDecoder();
            SetOutputFor(m_nLastWidth, m_nLastHeight);
        } else if (result != kDecodeAgain) {
            return result;
        }
        if (calls >= kMaxDecodeCalls)
            return result;
    }
}

void CVideoDecodeThread::Decode(const FrameInfo& info, const std::uint8_t* frame,
                                std::chrono::steady_clock::time_point arrival, std::uint32_t frameTime)
{
    PictureBuffer* picture = m_grid.GetPicture(m_nChannel);
    if (picture == nullptr) {
        ++m_stats.failed;
        return;
    }
    // Without a GetOneFrame entry point, the stored last result decides.
    int result = m_nLastResult;
    if (m_decoder.GetOneFrame) {
        result = CallDecoder(frame + kFrameHeaderSize, static_cast<int>(info.frame_size - kFrameHeaderSize),
                             picture->WriteBuffer());
    }
    if (result != kDecodePicture && result != kDecodePicture5) {
        ++m_stats.failed;
        return;
    }

    const int w = info.width;
    const int h = info.height;
    const bool served = m_env.ServedModel();
    const bool deinterlaceOn = m_env.DeinterlaceOn(m_nChannel);
    // BGR pictures are flipped; 480- and 576-line pictures are deinterlaced only when it is on,
    // except in mode 3 or in modes 1 and 2 with a served model. YUV pictures are prepared entirely
    // by the grid.
    if (m_nFormat == PictureBuffer::kFormatBgr24) {
        m_grid.FlipPicture(m_nChannel, w, h, served);
        const bool ownFields = m_nViewMode == 3 || ((m_nViewMode == 1 || m_nViewMode == 2) && served);
        if (!ownFields && (h == 480 || h == 576) && deinterlaceOn)
            m_grid.DeinterlacePicture(m_nChannel, w, h, true, 0);
    } else {
        m_grid.PrepareYuvPicture(m_nChannel, w, h, served, deinterlaceOn);
    }
    Publish(info, frameTime, arrival);
}

std::string CVideoDecodeThread::Title(const FrameInfo& info, int cellWidth)
{
    // A local camera name wins; otherwise live uses the recorder's name, playback uses the frame's
    // caption, bounded by strnlen, and other modes have no title.
    std::string source = m_env.LocalCameraName(m_nChannel);
    const bool local = !source.empty();
    if (!local) {
        if (m_nViewMode == 1)
            source = m_env.RecorderCameraName(m_nChannel);
        else if (m_nViewMode == 2 || m_nViewMode == 3)
            source.assign(info.caption, strnlen(info.caption, sizeof info.caption));
        else
            return std::string();
    }
    // Refitted only when the source, its kind or the cell width changes, or when nothing has been
    // fitted yet.
    if (source != m_strTitleSource || local != m_bTitleLocal || cellWidth != m_nLastCellWidth || !m_bTitleFitted) {
        m_strTitle = CutCaption(m_grid.FitOsdText(m_nChannel, cellWidth, source, local));
        m_strTitleSource = std::move(source);
        m_bTitleLocal = local;
        m_nLastCellWidth = cellWidth;
        m_bTitleFitted = true;
    }
    return m_strTitle;
}

void CVideoDecodeThread::Publish(const FrameInfo& info, std::uint32_t frameTime,
                                 std::chrono::steady_clock::time_point arrival)
{
    GridFrame g;
    g.width = info.width;
    g.height = info.height;
    g.format = m_nFormat;
    g.frameTime = static_cast<int>(frameTime);
    // Computed in 64 bits, so seconds times 1000 cannot overflow.
    g.pictureMs = static_cast<std::int64_t>(info.time_sec) * 1000 + info.time_msec;
    g.streamStart = m_bStreamStart;

    int cellWidth = 0;
    int cellHeight = 0;
    m_grid.GetCellSize(m_nChannel, cellWidth, cellHeight);
    const std::string title = Title(info, cellWidth);
    char text[kMaxCaption + 1];
    // Mode 0 appends the shown size, so "Cam" at 352x240 reads "Cam 360x240"; mode 1 gives the
    // title alone; other modes leave the first line empty.
    switch (m_grid.GetOsdMode()) {
    case 0:
        std::snprintf(text, sizeof text, "%s %dx%d", title.c_str(), ShownPictureWidth(info.width), info.height);
        g.line1 = text;
        break;
    case 1:
        g.line1 = CutCaption(title);
        break;
    default:
        break;
    }
    if (m_nViewMode >= 1 && m_nViewMode <= 3) {
        const std::string& label = m_options.modeLabels[m_nViewMode - 1];
        // None while the grid knows none (a start, a pause).
        const int rate = m_grid.GetFrameRate(m_nChannel);
        // Example: label "Live" with rate 7 gives "Live  07", and rateAt becomes 6; a negative
        // rate leaves the label and two spaces.
        const int n = rate >= 0 ? std::snprintf(text, sizeof text, "%s  %02d", label.c_str(), rate)
                                : std::snprintf(text, sizeof text, "%s  ", label.c_str());
        g.line2 = text;
        // The rate ends the line, with as many digits as it has (a fast run
        // shows hundreds of pictures a second), unless the label was too
        // long for the caption.
        const int rateStart = static_cast<int>(label.size()) + 2;
        // rateAt is set only when the label and spaces were written in full and the text was not
        // cut at the buffer.
        if (n >= rateStart && n < static_cast<int>(sizeof text))
            g.rateAt = rateStart;
    }

    // The icons follow the second line where it ends as drawn.
    const int lineWidth = kCaptionX + m_grid.OsdTextWidth(g.line2);
    m_grid.SetSpeedIconPos(m_nChannel, lineWidth + 5, false);
    m_grid.SetWatermarkIconPos(m_nChannel, lineWidth + 80, false);
    const bool multi = info.audio_select == 1;
    g.audio = DecideAudioMark(m_nViewMode, multi, m_env.AudioMarkState(m_nViewMode, m_nChannel, multi),
                              lineWidth + 40);

    // On success streamStart is cleared, so only the first published frame of a stream carries it;
    // onPublished receives the frame's arrival time.
    if (m_grid.PublishPicture(m_nChannel, g)) {
        m_bStreamStart = false;
        ++m_stats.published;
        if (m_options.onPublished)
            m_options.onPublished(m_nChannel, arrival);
    } else {
        ++m_stats.failed;
    }
}
