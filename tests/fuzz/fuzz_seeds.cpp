// Writes a starting corpus for each fuzz target into OUT/<target>/: small
// well-formed inputs (H.264 streams made by the test stream generator, frames
// wrapped as the recorder sends them, book and log files, settings files,
// search and log answers, backup streams, downloaded file sets whole and cut,
// still pictures, firmware images, setup images), so that the fuzzer begins
// on the paths a real recorder or user takes. The tree keeps what it writes
// in tests/fuzz/seeds (tools/fuzz.sh runs every target from there); run it
// again into that folder when an input format changes.
// Usage: fuzz_seeds OUT
#include "FirmwareImages.h"
#include "RecorderSim.h"
#include "SimCatalogue.h"
#include "SimDemoSetup.h"
#include "SimLog.h"
#include "SimTransfer.h"
#include "streams/LocalSetBuilder.h"
#include "streams/TestStreams.h"
#include "streams/WatermarkWriter.h"

#include "app/ConnectLog.h"
#include "local/LocalEndsStore.h"
#include "net/AddressBook.h"
#include "net/BackupWriter.h"
#include "net/LiveData.h"
#include "video/ImageWriter.h"

#include <QImage>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string g_out;

void Save(const std::string& target, const std::string& name, const Bytes& bytes)
{
    const std::string folder = g_out + "/" + target;
    std::filesystem::create_directories(folder);
    std::ofstream f(folder + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Put8(Bytes& b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v));
}

void Put16(Bytes& b, unsigned v)
{
    Put8(b, v & 0xFF);
    Put8(b, (v >> 8) & 0xFF);
}

void PutBytes(Bytes& b, const void* p, std::size_t n)
{
    const auto* s = static_cast<const std::uint8_t*>(p);
    b.insert(b.end(), s, s + n);
}

void PutText(Bytes& b, const std::string& s)
{
    PutBytes(b, s.data(), s.size());
}

void H264Seeds()
{
    struct Case
    {
        const char* name;
        k5streams::StreamSpec spec;
    };
    std::vector<Case> cases;
    auto spec = [](int w, int h, int frames, int gop, bool interlaced, bool c422) {
        k5streams::StreamSpec s;
        s.width = w;
        s.height = h;
        s.frames = frames;
        s.gop = gop;
        s.interlaced = interlaced;
        s.chroma422 = c422;
        return s;
    };
    cases.push_back({"p64x48", spec(64, 48, 5, 3, false, false)});
    cases.push_back({"p48x32", spec(48, 32, 3, 2, false, false)});
    cases.push_back({"i64x64", spec(64, 64, 3, 2, true, false)});
    cases.push_back({"p66x34", spec(66, 34, 3, 3, false, false)});
    cases.push_back({"c422", spec(32, 32, 2, 1, false, true)});
    for (const Case& c : cases) {
        const auto frames = k5streams::MakeH264Stream(c.spec);
        if (frames.empty()) {
            std::fprintf(stderr, "no stream for %s\n", c.name);
            continue;
        }
        // The same stream with each output setting, then with a change of
        // setting on every frame.
        for (unsigned setup : {0x00u, 0x01u, 0x04u, 0x05u, 0x08u, 0x10u, 0x1Cu, 0x02u}) {
            Bytes seed;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                const unsigned s = (setup == 0x1C || i == 0) ? setup : (setup | 0x20);
                Put8(seed, s);
                Put16(seed, static_cast<unsigned>(c.spec.width));
                Put16(seed, static_cast<unsigned>(c.spec.height));
                Put16(seed, static_cast<unsigned>(frames[i].data.size()));
                PutBytes(seed, frames[i].data.data(), frames[i].data.size());
            }
            char name[64];
            std::snprintf(name, sizeof name, "%s-%02x", c.name, setup);
            Save("h264_decoder", name, seed);
        }
        Bytes mixed;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            Put8(mixed, static_cast<unsigned>(i % 2));
            Put16(mixed, static_cast<unsigned>(c.spec.width));
            Put16(mixed, static_cast<unsigned>(c.spec.height));
            Put16(mixed, static_cast<unsigned>(frames[i].data.size()));
            PutBytes(mixed, frames[i].data.data(), frames[i].data.size());
        }
        Save("h264_decoder", std::string(c.name) + "-mixed", mixed);
    }
    // A fresh decoder and an empty frame: the decoder lives from input to
    // input, and this one is ended again before it ever took a frame.
    Bytes fresh;
    Put8(fresh, 0x1C);
    for (int i = 0; i < 3; ++i)
        Put16(fresh, 0);
    Save("h264_decoder", "fresh-empty", fresh);
}

// Watermarked writer frames and x264 frames of every kind, each frame with its
// 16-bit length.
void H264ParseSeeds()
{
    auto put = [](Bytes& seed, const std::vector<std::uint8_t>& f) {
        Put16(seed, static_cast<unsigned>(f.size()));
        PutBytes(seed, f.data(), f.size());
    };
    {
        k5streams::WmStream s;
        s.mbWidth = 4;
        s.mbHeight = 3;
        k5streams::WmPicture i = k5streams::WmSimplePicture(12, k5streams::WmKind::INxN);
        i.slices[0].mbs[1].kind = k5streams::WmKind::I16;
        i.slices[0].mbs[2].kind = k5streams::WmKind::Pcm;
        s.pictures.push_back(i);
        k5streams::WmPicture p = k5streams::WmSimplePicture(12, k5streams::WmKind::P16x16, 0, false, 1);
        p.slices[0].mbs[3].kind = k5streams::WmKind::PSkip;
        s.pictures.push_back(p);
        Bytes seed;
        put(seed, k5streams::WriteWatermarkStream(s).bytes);
        Save("h264_parse", "writer-ip", seed);
        s.frameMbsOnly = false;
        s.mbHeight = 4;
        s.pictures.clear();
        for (int f = 1; f <= 2; ++f) {
            k5streams::WmPicture fp = k5streams::WmSimplePicture(8, k5streams::WmKind::I16, 2, f == 1, 0);
            fp.structure = f;
            s.pictures.push_back(fp);
        }
        Bytes fields;
        put(fields, k5streams::WriteWatermarkStream(s).bytes);
        Save("h264_parse", "writer-fields", fields);
    }
    const char* options[][2] = {{"base", "cabac=0"},
                                {"refs", "cabac=0:ref=4:partitions=all"},
                                {"high", "cabac=0:8x8dct=1:cqm=jvt:bframes=1"},
                                {"cabac", "cabac=1"}};
    for (auto& o : options) {
        for (bool interlaced : {false, true}) {
            k5streams::StreamSpec spec;
            spec.width = 64;
            spec.height = 48;
            spec.frames = 4;
            spec.gop = 4;
            spec.interlaced = interlaced;
            spec.x264 = o[1];
            Bytes seed;
            for (const auto& f : k5streams::MakeH264Stream(spec))
                put(seed, f.data);
            Save("h264_parse", std::string(o[0]) + (interlaced ? "-mbaff" : ""), seed);
        }
    }
}

// A frame with its header and an audio section, as the recorder sends it.
Bytes LiveFrame(int channel, std::size_t video, std::size_t audio, std::uint16_t audioMask, bool maskSelect)
{
    k5streams::EncodedFrame f;
    f.data.assign(video, 0x42);
    f.key = true;
    Bytes out = k5streams::WrapFrame(f, channel, 704, 480, 1234567, 500);
    // Audio size in word 20, the source in word 24, the selection in word 28.
    WriteLE32(&out[20], static_cast<std::uint32_t>(video) | static_cast<std::uint32_t>(audio) << 20);
    out[24] = static_cast<std::uint8_t>(audioMask);
    out[25] = static_cast<std::uint8_t>(audioMask >> 8);
    if (maskSelect)
        out[30] |= 0x04; // bit 18 of word 28
    out.insert(out.end(), audio, 0x7F);
    return out;
}

void LiveSeeds()
{
    auto seed = [](const char* name, unsigned channels, unsigned cap, unsigned mode,
                   const std::vector<Bytes>& frames, std::size_t fragment) {
        Bytes s;
        Put8(s, channels);
        Put16(s, cap);
        Put8(s, mode);
        for (const Bytes& f : frames) {
            for (std::size_t at = 0; at < f.size(); at += fragment) {
                const std::size_t n = std::min(fragment, f.size() - at);
                Put8(s, at + n == f.size() ? 1 : 0);
                Put16(s, static_cast<unsigned>(n));
                PutBytes(s, f.data() + at, n);
            }
        }
        Save("live_data", name, s);
    };
    const Bytes plain = LiveFrame(2, 300, 0, 0, false);
    const Bytes single = LiveFrame(3, 200, 2048, 3, false);
    const Bytes mask = LiveFrame(1, 100, 2048, 0x000F, true);
    seed("live-plain", 4, 0, 0x00, {plain, single}, 128);
    seed("live-audio", 4, 0, 0x30, {single}, 4096);
    seed("live-mask", 4, 0, 0x22, {mask}, 1000);
    seed("live-small", 4, 400, 0xF0, {plain, mask, plain}, 64);

    // A played-back frame with the recorder's 192-byte prefix.
    Bytes prefix(kRecordedPrefixSize, 0);
    std::memcpy(prefix.data(), "kola5500", 8);
    prefix[kPrefixCaptionFlagOffset] = 1;
    std::memcpy(prefix.data() + kPrefixCaptionOffset, "Front door", 10);
    Bytes recorded = prefix;
    recorded.insert(recorded.end(), single.begin(), single.end());
    seed("play-recorded", 8, 0, 0x31, {recorded, plain}, 512);
    std::memcpy(recorded.data(), "mira3140", 8);
    seed("play-mira", 8, 0, 0x13, {recorded}, 100000);
}

void WireSeeds()
{
    Bytes frame;
    Put8(frame, 0);
    std::uint8_t head[kWireHeaderSize];
    EncodeHeader(WireHeader::Make(LIVE_DATA, 340, 0, kFlagLastFragment), head);
    PutBytes(frame, head, sizeof head);
    const Bytes live = LiveFrame(5, 300, 0, 0, false);
    PutBytes(frame, live.data(), live.size());
    Save("wire_frame", "frame", frame);
    Bytes audio = frame;
    const Bytes withAudio = LiveFrame(2, 16, 2048, 0x0005, true);
    audio.resize(1 + kWireHeaderSize);
    PutBytes(audio, withAudio.data(), withAudio.size());
    Save("wire_frame", "frame-audio", audio);

    Bytes item;
    Put8(item, 1);
    FrameInfo info{};
    info.channel = 3;
    const auto queued = MakeQueuedItem(info, WireHeader::Make(LIVE_DATA, 40), live.data(), 40);
    PutBytes(item, queued.data(), queued.size());
    Save("wire_frame", "item", item);

    Save("wire_frame", "reply", Bytes{2, 4, 0xFF, 0xFF, 0xFF, 0xFE, 0x03, 1, 2, 3, 4, 5, 6, 7, 0x01, 9, 9});
    for (const char* text : {"192.168.001.010", "10.0.0.1", "300.-1.+7.8.9", " 12 .x.", "0.0.0.0"}) {
        Bytes a{3};
        PutText(a, text);
        Save("wire_frame", std::string("address-") + std::to_string(a.size()), a);
    }
}

// A session as a recorder opens it (hello, rights, channels, setup, record
// state), then live view with a picture and its audio: the first byte is the
// session mode of the two dispatcher targets.
void NetSeeds()
{
    auto message = [](Bytes& out, std::uint16_t id, const Bytes& payload, std::uint8_t sub = 0) {
        const Bytes m = k5sim::EncodeMessage(id, payload, 0, sub);
        out.insert(out.end(), m.begin(), m.end());
    };
    Bytes login;
    message(login, k5sim::id::HELLO48_ACK, k5sim::BuildHello(k5sim::HelloConfig{}));
    k5sim::UserRow admin;
    admin.name = "Admin";
    admin.password = "pw";
    message(login, k5sim::id::RIGHT_CHANGE, k5sim::BuildRightChange({admin}));
    std::array<std::array<std::uint8_t, 16>, 8> allowed{};
    for (auto& user : allowed)
        user.fill(1);
    message(login, k5sim::id::NETLIVE_CH_CHANGE, k5sim::BuildNetliveChChange(allowed));
    k5sim::DbChangeConfig db;
    db.cameraNames[0] = "Gate";
    db.hidden[5] = 1;
    message(login, k5sim::id::DB_CHANGE, k5sim::BuildDbChange(db));
    message(login, k5sim::id::REC_STATUS, k5sim::BuildRecStatus(0, 1));
    message(login, k5sim::id::MSG_257, Bytes(12, 0));

    Bytes live = login;
    message(live, LIVE_CHANNEL_INFO, k5sim::BE32(0x0002FFFF));
    auto frame = [](Bytes& out, const Bytes& bytes, std::uint8_t sub) {
        std::uint8_t head[kWireHeaderSize];
        EncodeHeader(
            WireHeader::Make(LIVE_DATA, static_cast<std::uint16_t>(bytes.size()), sub, kFlagLastFragment),
            head);
        PutBytes(out, head, sizeof head);
        PutBytes(out, bytes.data(), bytes.size());
    };
    frame(live, LiveFrame(3, 300, 0, 0, false), 0);
    Bytes audio = live;
    frame(audio, LiveFrame(3, 200, 2048, 3, false), kSubAudio);

    // An answer of each kind the session owes, refusals among them, the
    // setup image in two fragments: with the owed modes they cannot be
    // placed (and are asked again) or are the waits' own.
    Bytes answers = login;
    auto last = [](Bytes& out, std::uint16_t id, const Bytes& payload) {
        const Bytes m = k5sim::EncodeMessage(id, payload, kFlagLastFragment);
        out.insert(out.end(), m.begin(), m.end());
    };
    last(answers, PLAY_INFO_MONTH_ACK, Bytes(376, 1));
    message(answers, LOG_INFO_NACK, k5sim::BE32(86));
    message(answers, TRANS_ON_ACK, k5sim::BE32(2048));
    message(answers, DB_INFO_ACK, Bytes(8, 3));
    last(answers, DB_INFO_ACK, Bytes(8, 4));
    message(answers, PLAY_ON_ACK, Bytes());
    message(answers, FW_UPDATE_ACK, Bytes());
    message(answers, FW_DATA_RX_DONE, Bytes());
    message(answers, FW_UPDATE_DONE, Bytes());
    message(answers, k5sim::id::MSG_257, Bytes(12, 0));

    for (const char* target : {"net_receive", "net_receive_e2e"}) {
        for (const auto& [name, mode, bytes] :
             {std::tuple{"login", 0x10, &login}, std::tuple{"live", 0x11, &live},
              std::tuple{"audio", 0x19, &audio}, std::tuple{"answers", 0x71, &answers}}) {
            Bytes seed(1 + bytes->size());
            seed[0] = static_cast<std::uint8_t>(mode);
            std::copy(bytes->begin(), bytes->end(), seed.begin() + 1);
            Save(target, name, seed);
        }
    }
}

void BookSeeds()
{
    std::vector<AddressBookRecord> records;
    for (int i = 0; i < 4; ++i) {
        AddressBookRecord r;
        r.address = i == 1 ? "Recorder.Example" : "192.168.0." + std::to_string(10 + i);
        r.port = i == 2 ? 0u : 8000u + static_cast<std::uint32_t>(i);
        r.id = "admin";
        r.description = "site " + std::to_string(i);
        r.lastUse = 1200000000u + static_cast<std::uint32_t>(i * 1000);
        records.push_back(r);
    }
    const Bytes book = EncodeBook(records);
    Bytes load{0};
    PutBytes(load, book.data(), book.size());
    Save("address_book", "book", load);
    load[0] = 2;
    Save("address_book", "book-known", load);
    Bytes cut = load;
    cut.resize(cut.size() - 100);
    Save("address_book", "book-cut", cut);
    load[0] = 0x11;
    Save("address_book", "import-current", load);
    load[0] = 0x0D;
    Save("address_book", "import-current-full", load);

    // The legacy layout: 8-byte head, 532-byte records.
    Bytes old{0x03};
    old.insert(old.end(), 8, 0);
    for (int i = 0; i < 3; ++i) {
        Bytes r(kOldAddressBookRecordSize, 0);
        const std::string address = i == 0 ? "10.0.0.1" : "old" + std::to_string(i);
        std::memcpy(r.data(), address.data(), address.size());
        r[260] = i == 0 ? 80 : static_cast<std::uint8_t>(i);
        r[264] = static_cast<std::uint8_t>(i);
        std::memcpy(r.data() + 272, "legacy", 6);
        old.insert(old.end(), r.begin(), r.end());
    }
    Save("address_book", "import-old", old);
    old[0] = 0x27;
    Save("address_book", "import-old-ask", old);
}

void LogSeeds()
{
    // The file: a header and three records.
    Bytes file;
    const auto head = EncodeConnectLogHeader(ConnectLogHeader{0, 3});
    PutBytes(file, head.data(), head.size());
    for (std::uint32_t s = 0; s < 3; ++s) {
        ConnectLogRecord r;
        r.index = s;
        r.size = kConnectLogRecordSize;
        r.type = 2;
        r.subtype = 1;
        r.time = 1000 + s;
        const auto b = EncodeConnectLogRecord(r);
        PutBytes(file, b.data(), b.size());
    }
    Bytes plain{0x00, 0, 0, 0, 0};
    PutBytes(plain, file.data(), file.size());
    Save("connect_log", "plain", plain);
    Save("connect_log", "grown", Bytes{0x09, 0x10, 0x00, 0x40, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    Save("connect_log", "full", Bytes{0x0A, 0x20, 0x01, 0x02, 0x00, 1, 2, 3, 4});
    Save("connect_log", "full-cut", Bytes{0x07, 0x00, 0x00, 0x30, 0x02, 0, 0, 0, 0, 7, 0, 0, 0});
    Save("connect_log", "stale-header", Bytes{0x01, 0x05, 0x00, 0x01, 0x00, 0x04, 0, 0, 0});
}

// What is kept for the next start: as a run keeps it, as the store before
// kept download ends, and as a damaged file may hold either.
void UntoldEndSeeds()
{
    const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    Save(
        "untold_ends", "two",
        text("The download was stopped. The disk is full: /media/stick/H264K5/Download/ The files written so "
             "far are kept.\nThe download was stopped. Could not write in /media/stick/H264K5/Download/"));
    std::string many;
    for (int i = 0; i < 25; ++i)
        many += "end " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
    Save("untold_ends", "many", text(many));
    Save("untold_ends", "damaged",
         text(std::string("\x1b]0;x\x07\n\xff\xfe\0 ok\n", 14) + std::string(400, 'x')));
    // The one store's value: ends and the log's count, and one damaged.
    Save("untold_ends", "store",
         text("E\tDownload cut: the disk is full: /media/stick/H264K5/Download/ Kept as big, up to 15:03:12, "
              "sets: 1\nE\ta still picture was not saved: /home/op/H264K5/Pictures/CH1.jpg\nL\t12\n"));
    Save("untold_ends", "store-damaged",
         text(std::string("L\t99999999999\nL\t2147483647\nE\t\x1b[2J\tx\nX\tother\nE\nL\t-3\n\0E\tz", 55)));
}

// What the looks at the folders' sets found: as a run keeps it (the form of
// several folders, and the earlier form of one), damaged, and the text
// before the check line alone, which the target reads behind a check line
// of its own.
void LocalEndsStoreSeeds()
{
    LocalEndsStore store;
    store.folder = "/home/op/H264K5/Download/";
    LocalEndsRecord whole;
    whole.whole = true;
    whole.files[0] = {true, 90304, 1311, 1700000000123456789, 1700000000223456789};
    whole.files[1] = {true, 5824, 1312, 1700000000000000000, 1700000000000000001};
    whole.files[2] = {true, 1048576, 1313, 1700000000000000000, 1700000000000000001};
    LocalEndsRecord cut = whole;
    cut.whole = false;
    cut.files[2].size = 629145;
    LocalEndsRecord noIdx = cut;
    noIdx.files[0] = LocalEndsFileKey();
    store.sets = {{"2026-03-20 a.idx", whole}, {"b.idx", cut}, {"c.vih", noIdx}};
    LocalEndsStore media{"/media/cdrom/", {{"folder", cut}, {"d.idx", whole}}};
    const std::string text = FormatLocalEndsFolders({{store, media}});
    const auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    const auto body = [](const std::string& s) { return s.substr(0, s.rfind("check ")); };
    Save("local_ends_store", "two", bytes(text));
    Save("local_ends_store", "two-body", bytes(body(text)));
    Save("local_ends_store", "empty", bytes(FormatLocalEndsFolders({{LocalEndsStore{"/d/", {}}}})));
    Save("local_ends_store", "none-body", bytes("k5ends 2\n"));
    Save("local_ends_store", "cut-off", bytes(text.substr(0, text.size() / 2)));
    std::string flipped = text;
    flipped[flipped.find("\tw\n") + 1] = 'c';
    Save("local_ends_store", "flipped", bytes(flipped));
    // The form of one folder, the text before its check line.
    const std::string one = FormatLocalEndsFolders({{store}});
    const std::string head = "k5ends 2\nfolder\t" + store.folder + "\n";
    Save("local_ends_store", "one-folder-body",
         bytes("k5ends 1\t" + store.folder + "\n" + body(one).substr(head.size())));
}

// Record models of the setup target: recorders of 4, 8 and 16 channels and
// several sub products, every operation once, over an image whose record
// blocks hold plausible values.
void RecordSeeds()
{
    struct Kind
    {
        unsigned channels, major, minor, flags, version;
    };
    const Kind kinds[] = {{16, 0, 0, 1, 0x46}, {8, 6, 1, 5, 0x43}, {4, 4, 0, 3, 0x42}, {16, 5, 1, 1, 0x50}};
    int n = 0;
    for (const Kind& k : kinds) {
        Bytes b;
        Put8(b, 2);
        for (unsigned v : {k.channels, k.major, k.minor, k.flags, k.version})
            Put8(b, v);
        Put8(b, 24);
        for (unsigned op = 0; op < 24; ++op) {
            Put8(b, op % 12);
            Put8(b, (op * 37 + k.channels) & 0xFF);
            Put8(b, (op * 11 + 3) & 0xFF);
        }
        Bytes image(8176, 0);
        image[2] = static_cast<std::uint8_t>(n & 1);
        for (unsigned ch = 0; ch < 16; ++ch)
            for (unsigned base : {656u, 688u, 720u, 2352u})
                image[base + ch] = static_cast<std::uint8_t>(ch < k.channels ? 240 / (k.channels * 4) : 0);
        b.insert(b.end(), image.begin(), image.end());
        Save("setup", "record-" + std::to_string(n++), b);
    }
}

// Downloaded file sets a power cut left: the .vih's records and the .vid's
// frames whole, the .idx empty, as zeros, or whole but for its summary.
void PowerCutSetSeeds()
{
    Bytes vih, vid;
    for (unsigned i = 0; i < 4; ++i) {
        Bytes record(192, 0);
        const unsigned vidAt = 64 + static_cast<unsigned>(vid.size());
        const unsigned words[][2] = {{24, 0x50000000u + i}, {40, 1 + i / 2}, {44, vidAt}};
        for (const auto& w : words)
            for (unsigned k = 0; k < 4; ++k)
                record[w[0] + k] = static_cast<std::uint8_t>(w[1] >> (8 * k));
        vih.insert(vih.end(), record.begin(), record.end());
        Bytes frame(40 + 16, 0);
        const unsigned head[][2] = {{0, 511}, {8, 56u << 12}, {20, 16}};
        for (const auto& w : head)
            for (unsigned k = 0; k < 4; ++k)
                frame[w[0] + k] = static_cast<std::uint8_t>(w[1] >> (8 * k));
        vid.insert(vid.end(), frame.begin(), frame.end());
    }
    const struct
    {
        const char* name;
        unsigned mode;
        Bytes idx;
    } sets[] = {
        {"empty-idx", 2, {}},
        {"zero-idx", 2, Bytes(320, 0)},
        // A sound skeleton whose summary came back as zeros.
        {"zero-summary", 1 | 2 | 8, Bytes(128, 0)},
    };
    for (const auto& set : sets) {
        Bytes b;
        Put8(b, set.mode);
        Put16(b, 100);
        Put16(b, 0);
        for (unsigned c : {3u, 2u, 10u, 3u})
            Put8(b, c);
        Put16(b, static_cast<unsigned>(set.idx.size()));
        Put16(b, static_cast<unsigned>(vih.size()));
        Put16(b, static_cast<unsigned>(vid.size()));
        PutBytes(b, set.idx.data(), set.idx.size());
        PutBytes(b, vih.data(), vih.size());
        PutBytes(b, vid.data(), vid.size());
        Save("local_fileset", set.name, b);
    }
}

void SettingsSeeds()
{
    auto seed = [](const char* name, const std::string& bin, const std::string& store) {
        Bytes s;
        Put16(s, static_cast<unsigned>(bin.size()));
        PutText(s, bin);
        PutText(s, store);
        Save("settings", name, s);
    };
    const std::string store =
        "[Software/Varo/KOLA5500/LocalSetup/DrawMode]\nDrawMode=dword:00000001\n"
        "[Software/Varo/KOLA5500/LocalSetup/DateFormat]\nDateFormat=dword:00000002\n"
        "[Software/Varo/KOLA5500/LocalSetup/Location]\nLocation=@ByteArray(/data/k5)\n"
        "[Software/Varo/KOLA5500/LocalSetup/Opacity/01]\n01=hex:c8\n"
        "[Software/Varo/KOLA5500/LocalSetup/AudioBuf/02]\n02=hex:10\n"
        "[Software/Varo/KOLA5500/LocalSetup/Deinterlace/03]\n03=hex:01\n"
        "[Software/Varo/KOLA5500/LocalSetup/HourSystem]\nHourSystem=dword:00000000\n"
        "[Software/Varo/KOLA5500/LocalSetup/CameraName/05]\n05=@ByteArray(Gate \\xe9)\n";
    seed("empty", "", "");
    seed("plain", "Site Viewer\r\nSiteData\r\nx\r\nRGB\r\npass_save=no\r\n", store);
    seed("lf", "\x03Title\nFolder\n\nyuv\npass_save=yes",
         store + "[Software/Varo/KOLA5500/LocalSetup/SaveFormat]\n"
                 "SaveFormat=dword:00000009\n");
    seed("cr", "T\rF\r\r\r\r\rextra", "[General]\nx=1\n");
    // A first byte with bits 5-7 set: the values are saved and read again.
    seed("save", "\xE5Site\r\nData\r\n", store);
}

// The record pages' rules: typed preset texts, entries and cameras, and a
// short image holding a preset table.
void SetupRuleSeeds()
{
    const struct
    {
        const char* name;
        const char* typed;
        unsigned sensor, entry, camera, stored, position;
    } cases[] = {
        {"rules-999", "999", 1, 2, 3, 0, 0},
        {"rules-long", "123456789012345678901234567890", 15, 3, 16, 200, 3},
        {"rules-zero", "0", 0, 0, 0, 3, 2},
        {"rules-neg", "-7", 0xFF, 0xFE, 0x81, 255, 0xFF},
    };
    for (const auto& c : cases) {
        Bytes b;
        Put8(b, 0x04);
        Put8(b, static_cast<unsigned>(std::strlen(c.typed)));
        PutText(b, c.typed);
        for (unsigned v : {c.sensor, c.entry, c.camera, c.stored, c.position})
            Put8(b, v);
        Bytes image(6600, 0);
        image[6272 + 4] = 3;
        PutBytes(b, image.data(), image.size());
        Save("setup", c.name, b);
    }
}

// Answers of every kind from the simulator's standard catalogue, each in two
// fragments, then one repeated towards the answer limit.
void SearchAnswerSeeds()
{
    const k5sim::SimCatalogue c = k5sim::SimCatalogue::Standard(2024, 3);
    auto step = [](Bytes& seed, unsigned kind, bool last, unsigned action, const Bytes& bytes) {
        Put8(seed, kind | (last ? 8u : 0u) | action << 4);
        Put16(seed, static_cast<unsigned>(bytes.size()));
        PutBytes(seed, bytes.data(), bytes.size());
    };
    auto answer = [&](const char* name, unsigned kind, unsigned action, const Bytes& payload) {
        Bytes seed;
        const std::size_t half = payload.size() / 2;
        step(seed, kind, false, action,
             Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(half)));
        step(seed, kind, true, action,
             Bytes(payload.begin() + static_cast<std::ptrdiff_t>(half), payload.end()));
        Save("search_answers", name, seed);
    };
    answer("play-month", 0, 3, c.YearRecords());
    answer("trans-month-split", 1, 5, c.YearRecords(true));
    answer("play-day", 2, 1, c.DayRecords(2024, 3, 2));
    answer("trans-day", 3, 7, c.DayRecords(2024, 3, 5));
    answer("events", 4, 2, c.AllEvents());
    answer("log", 5, 0, k5sim::BuildLog(k5sim::EveryKindLog(1709251200)));
    k5sim::StatusFields status;
    status.totalMB = 2000 * 1024;
    status.freeMB = 750 * 1024;
    answer("status", 7, 0, k5sim::BuildStatus(status));
    Bytes repeated;
    step(repeated, 2, false, 15, c.DayRecords(2024, 3, 2));
    step(repeated, 2, true, 0, {});
    Save("search_answers", "day-repeated", repeated);
}

// A log of every kind and a status record, as the recorder answers them.
void RemoteLogSeeds()
{
    Save("remote_log", "every-kind", k5sim::BuildLog(k5sim::EveryKindLog(1709251200)));
    Save("remote_log", "long", k5sim::BuildLog(k5sim::LongLog(1709251200, 40)));
    k5sim::StatusFields status;
    status.totalMB = 2000 * 1024;
    status.freeMB = 750 * 1024;
    Save("remote_log", "status", k5sim::BuildStatus(status));
}

// The simulator's backup stream of two cameras cut into fragments, with and
// without a full disk, split into several sets.
void BackupSeeds()
{
    k5sim::RecorderSim sim;
    k5sim::SimTransfer transfer(sim);
    transfer.Config().fps = 3;
    transfer.Config().videoBytes = 300;
    transfer.Config().audioBytes = 64;
    transfer.Config().segmentEvery = 4;
    transfer.Config().kindEvery = 5;
    // Inside the range the seeds ask (from 1000 on), and before its start
    // less the key window for one of them: the guard passes or leaves out.
    const Bytes range = k5sim::SimTransfer::RangeBody(0x0005, 1050, 1052);
    auto seed = [&](const char* name, unsigned split, unsigned limit, unsigned fault, unsigned at,
                    std::size_t fragment, unsigned start) {
        Bytes s;
        Put16(s, split);
        Put8(s, limit);
        Put8(s, fault);
        if (fault & 3)
            Put16(s, at);
        // The range asked: its cameras, start (from 1000) and end (from 1000, x 2).
        for (const unsigned field : {0x0005u, start, 100u})
            Put16(s, field);
        for (std::size_t n = 0; n < transfer.FrameCount(range); ++n) {
            const Bytes frame = transfer.MakeFrame(range, n);
            for (std::size_t i = 0; i < frame.size(); i += fragment) {
                const std::size_t len = std::min(fragment, frame.size() - i);
                Put8(s, i + len == frame.size() ? 1 : 0);
                Put16(s, static_cast<unsigned>(len));
                PutBytes(s, frame.data() + i, len);
            }
        }
        Save("backup_writer", name, s);
    };
    seed("whole", 0xFFFF, 7, 0, 0, 8000, 0);
    seed("split", 40, 2, 0, 0, 256, 0);
    seed("disk-full-vid", 0xFFFF, 7, 3, 3000, 8000, 0);
    seed("disk-full-idx", 0xFFFF, 7, 1, 100, 1000, 0);
    seed("before-the-window", 0xFFFF, 7, 0, 0, 8000, 150);
}

Bytes FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How a seed's set was damaged.
enum class SetDamage
{
    None,
    Cut,      // killed: no trailer, its last items and frames missing
    NoIdx,    // the .idx gone: the set is rebuilt from its records
    EmptyIdx, // the .idx came back empty: the same, found by its .idx
    ShortVih, // the .vih cut in a record under a whole .idx
    ZeroVid,  // the .vid's last frames and trailer zeros at its full size
    ZeroVih,  // the .vih's last records and trailer zeros at its full size
};

// Downloaded file sets written by the download writer: a closed set of two
// cameras, a checksummed one, and the damaged sets a power cut, a kill or a
// copy cut off leaves, each in the target's input form.
void LocalSetSeeds()
{
    namespace B = BackupFormat;
    const std::string folder = g_out + "/.local-sets";
    std::filesystem::create_directories(folder);
    // `newer`: the .vih and .vid changed after the .idx, so that the scan
    // looks at their ends (else the rows looked at do).
    auto seed = [&](const char* name, const std::vector<k5streams::LocalFrameSpec>& frames, SetDamage damage,
                    std::uint8_t commands, bool newer = false) {
        const bool cut = damage == SetDamage::Cut;
        k5streams::LocalSetOptions o;
        o.folder = folder;
        o.name = name;
        const auto sets = k5streams::WriteLocalSets(o, frames);
        if (sets.empty()) {
            std::fprintf(stderr, "no set for %s\n", name);
            return;
        }
        const Bytes idx = FileBytes(sets[0][0]);
        Bytes vih = FileBytes(sets[0][1]);
        Bytes vid = FileBytes(sets[0][2]);
        if (idx.size() < B::kItemListOffset + B::kTrailerSize)
            return;
        // The summary and first entries as the overlay, then the items.
        const std::size_t overlay = B::kSummarySize + 4 * B::kEntrySize;
        Bytes idxPart(idx.begin() + B::kSummaryOffset,
                      idx.begin() + static_cast<std::ptrdiff_t>(B::kSummaryOffset + overlay));
        auto itemsEnd = idx.end() - static_cast<std::ptrdiff_t>(B::kTrailerSize);
        if (cut)
            itemsEnd -= static_cast<std::ptrdiff_t>(
                std::min<std::size_t>(3 * B::kItemSize, idx.size() - B::kItemListOffset - B::kTrailerSize));
        idxPart.insert(idxPart.end(), idx.begin() + static_cast<std::ptrdiff_t>(B::kItemListOffset),
                       itemsEnd);
        if (cut) {
            vih.resize(vih.size() - std::min<std::size_t>(vih.size(), B::kTrailerSize + B::kPrefixSize));
            vid.resize(vid.size() - std::min<std::size_t>(vid.size(), 300));
        }
        if (damage == SetDamage::ShortVih)
            vih.resize(vih.size() -
                       std::min<std::size_t>(vih.size(), B::kTrailerSize + 3 * B::kPrefixSize + 100));
        if (damage == SetDamage::NoIdx || damage == SetDamage::EmptyIdx)
            idxPart.clear();
        // A third of the frames, or of the records, from the end.
        if (damage == SetDamage::ZeroVid)
            std::fill(vid.begin() + static_cast<std::ptrdiff_t>(vid.size() - vid.size() / 3), vid.end(), 0);
        if (damage == SetDamage::ZeroVih) {
            const std::size_t records = (vih.size() - B::kHeaderSize - B::kTrailerSize) / B::kPrefixSize;
            std::fill(vih.begin() + static_cast<std::ptrdiff_t>(B::kHeaderSize +
                                                                B::kPrefixSize * (records - records / 3)),
                      vih.end(), 0);
        }
        if (idxPart.size() > 0xFFFF || vih.size() > 0xFFFF || vid.size() > 0xFFFF) {
            std::fprintf(stderr, "set %s too large for a seed\n", name);
            return;
        }
        Bytes s;
        // A skeleton .idx with the trailer's magic unless cut; none, or an
        // empty one, for the sets rebuilt from their records.
        Put8(s, (damage == SetDamage::NoIdx      ? 0x10
                 : damage == SetDamage::EmptyIdx ? 0x00
                 : cut                           ? 0x01
                                                 : 0x09) |
                    (newer ? 0x20 : 0x00));
        Put16(s, 101); // start a second after the first picture
        Put16(s, 400);
        for (int k = 0; k < 4; ++k)
            Put8(s, static_cast<unsigned>(commands + k * 3) % 12);
        Put16(s, static_cast<unsigned>(idxPart.size()));
        Put16(s, static_cast<unsigned>(vih.size()));
        Put16(s, static_cast<unsigned>(vid.size()));
        PutBytes(s, idxPart.data(), idxPart.size());
        PutBytes(s, vih.data(), vih.size());
        PutBytes(s, vid.data(), vid.size());
        Save("local_fileset", name, s);
    };
    std::vector<k5streams::LocalFrameSpec> plain = k5streams::MakeLocalRun(0x50000000, 3, 0x0003, 2, 0, 1, 2);
    std::vector<k5streams::LocalFrameSpec> second =
        k5streams::MakeLocalRun(0x50000010, 2, 0x0003, 2, 0, 2, 2);
    plain.insert(plain.end(), second.begin(), second.end());
    for (auto& f : plain)
        f.video = 120;
    seed("set", plain, SetDamage::None, 3);
    seed("set-cut", plain, SetDamage::Cut, 1);
    seed("set-noidx", plain, SetDamage::NoIdx, 3);
    seed("set-emptyidx", plain, SetDamage::EmptyIdx, 4);
    seed("set-shortvih", plain, SetDamage::ShortVih, 3);
    seed("set-copied", plain, SetDamage::None, 2, true);
    seed("set-zerovid", plain, SetDamage::ZeroVid, 3);
    seed("set-zerovid-newer", plain, SetDamage::ZeroVid, 5, true);
    seed("set-zerovih", plain, SetDamage::ZeroVih, 3);
    seed("set-zerovih-newer", plain, SetDamage::ZeroVih, 6, true);
    std::vector<k5streams::LocalFrameSpec> checked =
        k5streams::MakeLocalRun(0x50000100, 2, 0x0010, 2, 3, 1, 2);
    for (auto& f : checked) {
        f.video = 100;
        f.eventKind = 2;
        f.title = "GATE";
    }
    seed("checksum-event", checked, SetDamage::None, 7);
    std::filesystem::remove_all(folder);
}

// A small picture as the still writer saves it: BMP, JPEG and TIFF.
void PictureSeeds()
{
    QImage picture(24, 16, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 10, y * 15, (x ^ y) * 8));
    const struct
    {
        const char* name;
        unsigned reader;
        std::vector<std::uint8_t> bytes;
    } files[] = {
        {"bmp", 0, CImageWriter::EncodeBmp(picture)},
        {"jpeg", 2, CImageWriter::EncodeJpeg(picture)},
        {"tiff", 1, CImageWriter::EncodeTiff(picture)},
    };
    for (const auto& f : files) {
        if (f.bytes.empty()) {
            std::fprintf(stderr, "no %s picture\n", f.name);
            continue;
        }
        Bytes s{static_cast<std::uint8_t>(f.reader)};
        PutBytes(s, f.bytes.data(), f.bytes.size());
        Save("picture_load", f.name, s);
    }
}

// Firmware images of the kinds the probe accepts, and one it refuses.
void FirmwareSeeds()
{
    auto seed = [](const char* name, const std::vector<std::uint8_t>& image) {
        Bytes s;
        const auto size = static_cast<std::uint32_t>(image.size());
        PutBytes(s, &size, 4);
        PutBytes(s, image.data(), image.size());
        Save("firmware_probe", name, s);
    };
    seed("boot", BootImage("(Mar  5 2008 - 14:30:00"));
    seed("app-head", ComponentImage("app", 200));
    seed("front-tail", ComponentImage("front", 300, 600, true));
    seed("tail-256", ComponentImage("fpga", 300, 256, true));
    seed("unknown", ComponentImage("toaster", 300));
}

// The demo recorder's setup image: fetched in one fragment with its CRC and
// in three without, and alone for the conversion and field reads.
void SetupImageSeeds()
{
    for (const int channels : {16, 4}) {
        k5sim::DemoSetupKind kind;
        kind.channels = channels;
        kind.recorderTime = 1709280000;
        const Bytes image = k5sim::PlausibleSetupImage(kind);
        const std::string n = std::to_string(channels);
        Bytes one{0x00};
        Put8(one, 0x03); // last, with its CRC
        Put16(one, static_cast<unsigned>(image.size() + 4));
        PutBytes(one, "\0\0\0\0", 4);
        PutBytes(one, image.data(), image.size());
        Save("setup", "fetch-" + n, one);
        Bytes three{0x00};
        const std::size_t part = (image.size() + 4 + 2) / 3;
        Bytes payload(4, 0);
        payload.insert(payload.end(), image.begin(), image.end());
        for (std::size_t at = 0; at < payload.size(); at += part) {
            const std::size_t len = std::min(part, payload.size() - at);
            Put8(three, at + len == payload.size() ? 1 : 0);
            Put16(three, static_cast<unsigned>(len));
            PutBytes(three, payload.data() + at, len);
        }
        Save("setup", "fetch-parts-" + n, three);
        Bytes alone{0x01};
        PutBytes(alone, image.data(), image.size());
        Save("setup", "image-" + n, alone);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUT\n");
        return 2;
    }
    g_out = argv[1];
    H264Seeds();
    H264ParseSeeds();
    LiveSeeds();
    WireSeeds();
    NetSeeds();
    BookSeeds();
    LogSeeds();
    SettingsSeeds();
    UntoldEndSeeds();
    LocalEndsStoreSeeds();
    RecordSeeds();
    SetupRuleSeeds();
    SearchAnswerSeeds();
    RemoteLogSeeds();
    BackupSeeds();
    LocalSetSeeds();
    PowerCutSetSeeds();
    PictureSeeds();
    FirmwareSeeds();
    SetupImageSeeds();
    return 0;
}
