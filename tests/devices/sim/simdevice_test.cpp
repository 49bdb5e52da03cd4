// Tests of the simulated telephony device: wave files, scenario files, the device factory, and
// every line operation with hang-ups, digits, aborts and many channels.
#include "devices/sim/devicefactory.h"
#include "devices/sim/scenario.h"
#include "devices/sim/simdevice.h"
#include "platform/wave.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "support/files.h"
#include "support/oddfiles.h"
#include "support/smalldisk.h"

namespace R = ChannelResult;

namespace {

// Builds a path under the fixture folder. SORVIX_FIXTURES has to expand to a string literal,
// because it is joined to "/" by literal concatenation before QStringLiteral sees it.
QString fixture(const QString& name)
{
    return QStringLiteral(SORVIX_FIXTURES "/") + name;
}
// A mono, 8 kHz, 16-bit tone of 250 ms, as the first wave case checks. At speed 0 a full PlayFile
// of it moves the call clock by exactly 250 ms, and several clock checks below rely on that.
const QString kTone250 = fixture("wav/tone_8k16_250ms.wav");

// A parse failure is reported with the parser's message, but the helper still builds a device from
// whatever the scenario holds. EXPECT is used rather than ASSERT because a fatal assertion cannot
// return from a function that returns a value.
std::shared_ptr<SimDevice> deviceFrom(const char* json)
{
    Scenario scenario;
    QString error;
    EXPECT_TRUE(parseScenario(QByteArray(json), scenario, &error)) << error.toStdString();
    return std::make_shared<SimDevice>(std::move(scenario));
}

// Opens on hook with -1, -1 and 0 for the values the device logs as waveOut, waveIn and
// transmitDtmf. A gateway of -1 means none. A failed open is recorded, and the channel is returned
// even if it is null.
ChannelPtr openChannel(ITAPI3Device& device, int address = 0, int gateway = -1)
{
    ChannelPtr channel;
    EXPECT_EQ(device.OpenChannel(address, channel, gateway, -1, -1, HookMode::OnHook, 0), R::Success);
    EXPECT_TRUE(channel);
    return channel;
}

// The last log entry of one operation.
SimLogEntry lastOf(const SimDevice& device, const QString& operation)
{
    // Takes a copy of the log and walks it from the newest entry back, so a repeated operation
    // yields its latest entry. When nothing matches, the test is marked failed and a default entry
    // is returned, so the caller's own checks still run and fail against empty fields.
    const auto log = device.log();
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->operation == operation) return *it;
    ADD_FAILURE() << "no " << operation.toStdString() << " in the log";
    return {};
}

// Rings the first scripted call of the channel's address and answers it.
void ringAndAnswer(IIVRAddress& channel)
{
    // WaitRing(1) takes the next scripted call of the address, so each use of this helper consumes
    // one call. A fatal failure here leaves only this helper, not the calling test.
    QString caller, called;
    ASSERT_EQ(channel.WaitRing(1, caller, called), R::Success);
    ASSERT_EQ(channel.Answer(), R::Success);
}

// Waits (bounded by the test harness's time limit) until the channel blocks.
void waitUntilBlocked(const ChannelPtr& channel)
{
    // isWaiting is only on the simulator's channel type, hence the cast. The spin has no deadline
    // of its own. It ends once the other thread is inside a blocking wait, so the Abort that
    // callers send next hits an operation already blocked rather than one not yet started.
    auto* sim = dynamic_cast<SimChannel*>(channel.get());
    ASSERT_NE(sim, nullptr);
    while (!sim->isWaiting()) std::this_thread::yield();
}

// The telephone format is 8000 frames of 2 bytes per second, so one millisecond is 16 bytes. For
// example, 2000 ms gives 32000 zero bytes, which are silence for signed 16-bit samples.
QString writeSilence(const QTemporaryDir& dir, const QString& name, int ms)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(writeWaveFile(path, WaveFormat::telephone(), QByteArray(ms * 16, '\0')));
    return path;
}

}  // namespace

// ---- Wave files ----

TEST(Wave, ReadsPcmLayoutsAndRejectsOthers)
{
    // One expected outcome per fixture. The layout fields and ms are compared only when ok is
    // true.
    struct Case {
        const char* file;
        bool ok;
        int channels, rate, bits;
        qint64 ms;
    };
    // The readable cases cover mono and stereo, 8, 16 and 24 bits, an extra chunk before the data
    // and a longer fmt chunk. The rest must fail: a non-PCM wave, a file that is not a wave, and a
    // missing file.
    const Case cases[] = {
        {"tone_8k16_250ms.wav", true, 1, 8000, 16, 250},
        {"stereo_22k8_100ms.wav", true, 2, 22050, 8, 100},
        {"extensible_16k24_50ms.wav", true, 1, 16000, 24, 50},  // odd chunk before data
        {"empty_58.wav", true, 1, 8000, 16, 0},                 // fmt of 18 bytes and a fact chunk
        {"alaw_8k.wav", false, 0, 0, 0, 0},
        {"not_a_wave.wav", false, 0, 0, 0, 0},
        {"no_such_file.wav", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WaveInfo info;
        QString error;
        ASSERT_EQ(readWaveInfo(fixture(QStringLiteral("wav/") + c.file), info, &error), c.ok);
        // Every refusal must come with a reason. The format fields are not checked in that case,
        // and the empty data chunk above must read as 0 ms.
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(info.format.channels, c.channels);
        EXPECT_EQ(int(info.format.sampleRate), c.rate);
        EXPECT_EQ(info.format.bitsPerSample, c.bits);
        EXPECT_EQ(info.durationMs(), c.ms);
    }
}

TEST(Wave, WritesCanonicalHeaderAndReadsBack)
{
    QTemporaryDir dir;
    QByteArray samples;
    // Each of the 500 samples is written little-endian, low byte i then high byte i >> 8. That
    // gives 1000 bytes of distinct 16-bit values, so the read-back comparison catches shifted or
    // swapped bytes.
    for (int i = 0; i < 500; ++i) samples.append(char(i)).append(char(i >> 8));
    const QString path = dir.filePath("out.wav");
    ASSERT_TRUE(writeWaveFile(path, WaveFormat::telephone(), samples));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A canonical header is 44 bytes, with nothing between the fmt chunk and the data chunk.
    ASSERT_EQ(bytes.size(), 44 + 1000);
    const char* p = bytes.constData();
    EXPECT_EQ(bytes.left(4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // 1000 data bytes.
    EXPECT_EQ(qFromLittleEndian<uint32_t>(p + 4), 36u + 1000u);
    EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<uint32_t>(p + 16), 16u);
    // Format tag 1 is PCM. It is followed by 1 channel and 8000 frames per second.
    EXPECT_EQ(qFromLittleEndian<uint16_t>(p + 20), 1u);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(p + 22), 1u);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(p + 24), 8000u);
    // The byte rate is the frame rate times the block size, 8000 × 2 = 16000. The block is 1
    // channel × 16 bits / 8 = 2 bytes.
    EXPECT_EQ(qFromLittleEndian<uint32_t>(p + 28), 16000u);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(p + 32), 2u);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(p + 34), 16u);
    EXPECT_EQ(bytes.mid(36, 4), "data");
    EXPECT_EQ(qFromLittleEndian<uint32_t>(p + 40), 1000u);

    WaveInfo info;
    QByteArray back;
    ASSERT_TRUE(readWaveFile(path, info, back));
    EXPECT_EQ(info.format, WaveFormat::telephone());
    EXPECT_EQ(back, samples);
    // 500 / 8000 s is 62.5 ms, so the duration is cut down to whole milliseconds.
    EXPECT_EQ(info.durationMs(), 62);  // 500 frames at 8 kHz
}

TEST(Wave, OddDataIsPaddedAndTruncatedDataIsCut)
{
    QTemporaryDir dir;
    const QString odd = dir.filePath("odd.wav");
    // Only the sample width is set; every other field keeps WaveFormat's defaults.
    WaveFormat eightBit;
    eightBit.bitsPerSample = 8;
    ASSERT_TRUE(writeWaveFile(odd, eightBit, QByteArray("abc")));
    QFile f(odd);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    EXPECT_EQ(bytes.size(), 48);  // the pad byte is in the file and in the RIFF size, not in the data size
    // The file is 48 bytes, and 48 - 8 = 40 is the RIFF size including the pad byte. The data size
    // stays at the three real bytes, so the reader must return exactly "abc" without the pad.
    EXPECT_EQ(qFromLittleEndian<uint32_t>(bytes.constData() + 4), 40u);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(bytes.constData() + 40), 3u);
    WaveInfo info;
    QByteArray back;
    ASSERT_TRUE(readWaveFile(odd, info, back));
    EXPECT_EQ(back, "abc");

    // A recorder that stopped early: the data chunk claims 16000 bytes, 1001 are there.
    QByteArray cut;
    {
        QFile tone(kTone250);
        ASSERT_TRUE(tone.open(QIODevice::ReadOnly));
        // Reads the header plus 1001 sample bytes of the tone. That is an odd count, half a frame
        // past 500 whole frames.
        cut = tone.read(44 + 1001);
    }
    // The data size at offset 40 is rewritten to a value far past the end of the file, so the
    // reader must go by the bytes actually present rather than the header.
    qToLittleEndian<uint32_t>(16000, cut.data() + 40);
    const QString truncated = dir.filePath("truncated.wav");
    QFile t(truncated);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write(cut);
    t.close();
    ASSERT_TRUE(readWaveFile(truncated, info, back));
    EXPECT_EQ(info.dataBytes, 1000);  // whole frames only
    EXPECT_EQ(back.size(), 1000);
}

TEST(Wave, FailedWriteLeavesTargetAlone)
{
    QTemporaryDir dir;
    QString error;
    // A folder that does not exist cannot take the file, so the write must fail and say why.
    EXPECT_FALSE(
        writeWaveFile(dir.filePath("missing/folder/x.wav"), WaveFormat::telephone(), QByteArray(10, 0), &error));
    EXPECT_FALSE(error.isEmpty());

    // 10 ms of silence, 160 bytes, serves as the target that must survive.
    const QString path = writeSilence(dir, "keep.wav", 10);
    {
        // The writer opens and takes 4000 bytes, then is destroyed without a commit. The check
        // below still finds the old 160 bytes, so an uncommitted writer leaves the existing file
        // as it was.
        WaveWriter writer(path, WaveFormat::telephone());
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.write(QByteArray(4000, 1)));
    }  // no commit
    WaveInfo info;
    ASSERT_TRUE(readWaveInfo(path, info));
    EXPECT_EQ(info.dataBytes, 160);
}

// A recording never replaces what is not a regular file: the device, the pipe or the folder stays
// what it was and the writer says why.
TEST(Wave, RecordingOntoADevicePipeOrFolderIsRefused)
{
    QTemporaryDir dir;
    // Fills the folder with entries that are not regular files, each under a .wav name. At least
    // two are needed for the loop to cover more than one kind.
    const OddFiles odd(dir, ".wav");
    ASSERT_GE(odd.entries.size(), 2u);
    // Speed 0 means the one-second record below waits no real time.
    auto sim = deviceFrom(R"({"speed": 0, "addresses": ["Line 1"]})");
    ChannelPtr ch = openChannel(*sim);
    for (const auto& c : odd.entries) {
        SCOPED_TRACE(c.path.toStdString());
        QString error;
        // Three ways of writing must each refuse: the one-shot writer, the streaming writer's
        // open, and a channel's RecordFile, whose log detail carries the same reason. 16000 bytes
        // is one second of telephone audio.
        EXPECT_FALSE(writeWaveFile(c.path, WaveFormat::telephone(), QByteArray(16000, 0), &error));
        EXPECT_TRUE(error.contains(c.path) && error.contains("not a regular file")) << error.toStdString();
        WaveWriter writer(c.path, WaveFormat::telephone());
        EXPECT_FALSE(writer.open(&error));
        EXPECT_EQ(ch->RecordFile(c.path, false, 1), R::Failed);
        EXPECT_TRUE(lastOf(*sim, "RecordFile").detail.contains("not a regular file"))
            << lastOf(*sim, "RecordFile").detail.toStdString();
    }
    // The count check adds that no extra entry, such as a temporary file, was left in the folder.
    // QDir::System is needed so that pipes and device files are listed at all.
    EXPECT_TRUE(odd.unchanged());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(),
              qsizetype(odd.entries.size()));
}

// A pipe that takes the place of the wave file while it is being recorded stays: the recording
// fails and says why.
TEST(Wave, ARecordingNeverReplacesAPipePutInItsPlaceMeanwhile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("message.wav");
    // 800 bytes, or 50 ms of silence, so that a regular file exists at the target before the
    // recording starts.
    ASSERT_TRUE(writeWaveFile(file, WaveFormat::telephone(), QByteArray(800, 0)));
    // Speed 4 makes the two-second record take real time, so the swap below happens while it is
    // still running.
    auto sim = deviceFrom(R"({"speed": 4, "addresses": ["Line 1"]})");
    ChannelPtr ch = openChannel(*sim);
    // -1 marks that RecordFile has not yet returned. The atomic makes the main thread's reads of
    // it well-defined while the recorder writes it.
    std::atomic<int32_t> result{-1};
    std::thread recorder([&] { result = ch->RecordFile(file, false, 2); });
    const QDeadlineTimer deadline(20000);
    // Waits until the recorder has a file with no name open inside the folder, which shows the
    // recording is being written. It also stops if RecordFile has already returned or 20 s pass.
    while (result == -1 && testfiles::unnamedFilesOpenIn(::getpid(), dir.path()) == 0 && !deadline.hasExpired())
        std::this_thread::yield();
    const QString pipe = dir.filePath("pipe");
    // A pipe is made beside the target and renamed over it, so message.wav is replaced in one step
    // while the recording runs.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_EQ(::rename(QFile::encodeName(pipe).constData(), QFile::encodeName(file).constData()), 0);
    recorder.join();
    EXPECT_EQ(result, R::Failed);
    const QString detail = lastOf(*sim, "RecordFile").detail;
    EXPECT_TRUE(detail.contains(file) && detail.contains("not a regular file")) << detail.toStdString();
    // lstat looks at the name itself rather than following it, so a FIFO here means the recorder
    // did not put its file back in the pipe's place.
    struct stat st = {};
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Hidden entries are included here, and the only entry is the pipe under the target's name, so
    // no temporary file was left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"message.wav"}));
}

// A recording that does not fit on the disk fails with the system's reason and leaves nothing.
TEST(Wave, RecordingOntoAFullDiskSaysSo)
{
    // A file system of 64 KiB. Where none can be mounted, the test is skipped rather than failed.
    SmallDisk disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    auto sim = deviceFrom(R"({"speed": 0, "addresses": ["Line 1"]})");
    ChannelPtr ch = openChannel(*sim);
    const QString file = disk.filePath("message.wav");
    // Five seconds at 16000 bytes per second is more than the 65536-byte disk can hold.
    EXPECT_EQ(ch->RecordFile(file, false, 5), R::Failed);  // 80,000 bytes of samples
    const QString detail = lastOf(*sim, "RecordFile").detail;
    EXPECT_TRUE(detail.contains(file) && detail.contains("No space left on device")) << detail.toStdString();
    QString error;
    // The same amount written through writeWaveFile must fail with the system's message too.
    EXPECT_FALSE(writeWaveFile(file, WaveFormat::telephone(), QByteArray(80000, 0), &error));
    EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
    // Neither attempt leaves a partial file, hidden or not.
    EXPECT_TRUE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// ---- Scenarios ----

TEST(Scenario, LoadsEveryField)
{
    // two_lines.json is the fixture that sets every key; the values below are what it holds.
    Scenario s;
    QString error;
    ASSERT_TRUE(loadScenario(fixture("scenarios/two_lines.json"), s, &error)) << error.toStdString();
    EXPECT_EQ(s.speed, 0.0);
    EXPECT_TRUE(s.speechEngine);
    EXPECT_EQ(s.ringMs, 4000);
    EXPECT_EQ(s.gateway, 2);
    // There are three addresses. The second has a name but no calls.
    ASSERT_EQ(s.addresses.size(), 3u);
    EXPECT_EQ(s.addresses[1].name, "Line 2");
    EXPECT_TRUE(s.addresses[1].calls.empty());
    const ScriptedAddress& a = s.addresses[0];
    // An address-level force maps an operation name to the result it will return; SetHookSwitch is
    // forced to 1 here.
    EXPECT_EQ(a.force.at("SetHookSwitch"), 1);
    ASSERT_EQ(a.calls.size(), 2u);
    const ScriptedCall& c = a.calls[0];
    EXPECT_EQ(c.caller, "5550100");
    EXPECT_EQ(c.called, "8000");
    EXPECT_EQ(c.rings, 2);
    EXPECT_EQ(c.timeline.hangupMs, 20000);
    EXPECT_EQ(c.timeline.recordToneHz, 440);
    // Digit events compare as (time, digits) pairs, in time order.
    const std::vector<DigitEvent> sorted{{1000, "9"}, {3000, "42#"}};
    EXPECT_EQ(c.timeline.digits, sorted);
    // The second call sets neither rings nor a hang-up time, and both read as false. It arrives
    // 1500 ms in and forces Speak to 7, the value logged for NoSpeechEngine.
    EXPECT_FALSE(a.calls[1].rings);
    EXPECT_FALSE(a.calls[1].timeline.hangupMs);
    EXPECT_EQ(a.calls[1].arriveMs, 1500);
    EXPECT_EQ(a.calls[1].force.at("Speak"), 7);
    // Outbound outcomes are result 3 after 5 s, then result 0 (the value logged for Success) with
    // its own hang-up at 60 s.
    ASSERT_EQ(a.outbound.size(), 2u);
    EXPECT_EQ(a.outbound[0].result, 3);
    EXPECT_EQ(a.outbound[0].afterMs, 5000);
    EXPECT_EQ(a.outbound[1].result, 0);
    EXPECT_EQ(a.outbound[1].timeline.hangupMs, 60000);
}

TEST(Scenario, ErrorsNameThePlace)
{
    struct Case {
        const char* json;
        const char* error;
    };
    // Each message starts with the path from "scenario" through keys and indices to the bad value.
    // Only that prefix is checked, so the wording after it may vary; for the cut-off document the
    // parser's own text follows "scenario: ".
    const Case cases[] = {
        {"[1]", "scenario: an object is expected"},
        {"{\"speed\": ", "scenario: "},
        {"{\"sped\": 1}", "scenario.sped: unknown key"},
        {"{\"speed\": -1}", "scenario.speed: out of range"},
        {"{\"speech_engine\": 1}", "scenario.speech_engine: true or false is expected"},
        {"{\"gateway\": 0}", "scenario.gateway: no address has this index"},
        {"{\"addresses\": [3]}", "scenario.addresses[0]: a name or an object is expected"},
        {"{\"addresses\": [{\"calls\": [{\"hangup\": 5}]}]}", "scenario.addresses[0].calls[0].hangup: unknown key"},
        {"{\"addresses\": [{\"calls\": [{\"rings\": 1.5}]}]}",
         "scenario.addresses[0].calls[0].rings: a whole number is expected"},
        {"{\"addresses\": [{\"calls\": [{\"digits\": [{\"at_ms\": 1, \"digits\": \"1x\"}]}]}]}",
         "scenario.addresses[0].calls[0].digits[0].digits: digits are"},
        {"{\"addresses\": [{\"calls\": [{\"digits\": [{\"at_ms\": -1, \"digits\": \"1\"}]}]}]}",
         "scenario.addresses[0].calls[0].digits[0].at_ms: out of range"},
        {"{\"addresses\": [{\"force\": {\"Abort\": 1}}]}", "scenario.addresses[0].force.Abort: not an operation"},
        {"{\"addresses\": [{\"outbound\": [{\"result\": \"3\"}]}]}",
         "scenario.addresses[0].outbound[0].result: a number"},
        // A key given twice: which one counts would be a guess.
        {"{\"speed\": 1, \"ring_ms\": 5, \"speed\": 2}", "scenario.speed: duplicate key"},
        {"{\"speed\": 1, \"sp\\u0065ed\": 2}", "scenario.speed: duplicate key"},
        {"{\"addresses\": [\"A\", {\"name\": \"B\", \"calls\": [], \"name\": \"C\"}]}",
         "scenario.addresses[1].name: duplicate key"},
        {"{\"addresses\": [{\"calls\": [{}, {\"digits\": [{\"at_ms\": 1, \"digits\": \"1\", \"at_ms\": 2}]}]}]}",
         "scenario.addresses[0].calls[1].digits[0].at_ms: duplicate key"},
        {"{\"addresses\": [{\"force\": {\"Speak\": 7, \"Speak\": 1}}]}",
         "scenario.addresses[0].force.Speak: duplicate key"},
        // Objects and lists at a depth already left start afresh: neither the keys nor the
        // index of the first address's calls count for the second's.
        {"{\"addresses\": [{\"name\": \"A\", \"calls\": [{}, {\"caller\": \"1\"}]}, "
         "{\"name\": \"B\", \"calls\": [{\"caller\": \"1\", \"called\": \"2\", \"caller\": \"3\"}]}]}",
         "scenario.addresses[1].calls[0].caller: duplicate key"},
        // A key written with and without an escape, beyond ASCII too.
        {"{\"caf\\u00e9\": 1, \"caf\u00e9\": 2}", "scenario.caf\u00e9: duplicate key"},
        // An object with many keys.
        {"{\"k1\": 1, \"k2\": 1, \"k3\": 1, \"k4\": 1, \"k5\": 1, \"k6\": 1, \"k7\": 1, \"k8\": 1, \"k9\": 1, "
         "\"k10\": 1, \"k11\": 1, \"k12\": 1, \"k13\": 1, \"k14\": 1, \"k15\": 1, \"k16\": 1, \"k17\": 1, \"k18\": 1, "
         "\"k5\": 2}",
         "scenario.k5: duplicate key"},
        {"{\"k1\": 1, \"k2\": 1, \"k3\": 1, \"k4\": 1, \"k5\": 1, \"k6\": 1, \"k7\": 1, \"k8\": 1, \"k9\": 1, "
         "\"k10\": 1, \"k11\": 1, \"k12\": 1, \"k13\": 1, \"k14\": 1, \"k15\": 1, \"k16\": 1, \"k17\": 1, \"k18\": 1}",
         "scenario.k1: unknown key"},
        // Keys read and keys not known, in one object.
        {"{\"addresses\": [{\"calls\": [{\"rings\": null, \"caller\": \"1\", \"ring\": 2}]}]}",
         "scenario.addresses[0].calls[0].ring: unknown key"},
        // Keys are named as written, whatever they hold.
        {"{\"x%1\": [{\"a%2\": [{}, {\"b\": 1, \"b\": 2}]}]}", "scenario.x%1[0].a%2[1].b: duplicate key"},
        // So slow that even a wait of a millisecond would never end.
        {"{\"speed\": 1e-13}", "scenario.speed: out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Scenario s;
        QString error;
        EXPECT_FALSE(parseScenario(QByteArray(c.json), s, &error));
        // In the 18-key object with k5 written twice, the duplicate is reported even though k1, an
        // unknown key, comes first. With no duplicate, k1, the first unknown key in written order,
        // is named.
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << error.toStdString();
    }
    Scenario s;
    QString error;
    // Errors from a file carry the file's name as well as the path inside it.
    EXPECT_FALSE(loadScenario(fixture("scenarios/unknown_key.json"), s, &error));
    EXPECT_TRUE(error.contains("unknown_key.json")) << error.toStdString();
    EXPECT_TRUE(error.contains("calls[0].hangup: unknown key")) << error.toStdString();
}

TEST(DeviceFactory, PicksScenarioFromArgumentEnvironmentOrDefault)
{
    qunsetenv("SORVIX_SCENARIO");
    QString error;
    auto device = createTelephonyDevice({}, &error);
    ASSERT_TRUE(device);
    int count = 0, gateway = 0;
    device->GetAddressCount(count);
    device->GetGatewayAddress(gateway);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(gateway, -1);
    QString name;
    EXPECT_EQ(device->GetAddressName(3, name), R::Success);
    EXPECT_EQ(name, "Line 4");
    EXPECT_EQ(dynamic_cast<SimDevice&>(*device).speed(), 1.0);

    // The variable is cleared right after the call so that later tests see no scenario from the
    // environment.
    qputenv("SORVIX_SCENARIO", fixture("scenarios/two_lines.json").toUtf8());
    device = createTelephonyDevice({}, &error);
    qunsetenv("SORVIX_SCENARIO");
    ASSERT_TRUE(device) << error.toStdString();
    device->GetAddressCount(count);
    EXPECT_EQ(count, 3);

    // Here the options name the file themselves. The callback receives each entry as it is logged.
    TelephonyDeviceOptions options;
    options.scenarioFile = fixture("scenarios/two_lines.json");
    options.speed = 0;
    QStringList printed;
    options.log = [&](const SimLogEntry& e) { printed << e.text(); };
    options.keepLog = true;
    device = createTelephonyDevice(options, &error);
    ASSERT_TRUE(device);
    EXPECT_EQ(dynamic_cast<SimDevice&>(*device).speed(), 0.0);
    ChannelPtr channel = openChannel(*device, 1);
    channel->BeginPass();
    // The callback saw the same lines, in the same order, as the device's own log. The scenario's
    // address name prefixes each line.
    EXPECT_EQ(printed, dynamic_cast<SimDevice&>(*device).logText());
    EXPECT_EQ(printed.last(), "Line 2: BeginPass() = 0");

    // Without asking, the programs' device keeps no log of its own; the callback still sees all.
    options.keepLog = false;
    printed.clear();
    device = createTelephonyDevice(options, &error);
    ChannelPtr unlogged = openChannel(*device, 1);
    unlogged->BeginPass();
    EXPECT_TRUE(dynamic_cast<SimDevice&>(*device).log().empty());
    EXPECT_EQ(printed.last(), "Line 2: BeginPass() = 0");

    // A bad file makes the factory return nothing, with the parser's reason in the error.
    options.scenarioFile = fixture("scenarios/unknown_key.json");
    EXPECT_FALSE(createTelephonyDevice(options, &error));
    EXPECT_TRUE(error.contains("unknown key"));
}

// ---- The device ----

TEST(SimDevice, ChannelsOpenOncePerAddressAndCloseForGood)
{
    // Built with no scenario. Address 4 is out of range here, while addresses 0 and 1 open.
    auto device = std::make_shared<SimDevice>();
    ChannelPtr none;
    // Gateway 7 and hook mode 2 are rejected as well, and a rejected open leaves the out channel
    // empty.
    EXPECT_EQ(device->OpenChannel(4, none, -1, -1, -1, HookMode::OnHook, 0), R::BadParameter);
    EXPECT_FALSE(none);
    EXPECT_EQ(device->OpenChannel(0, none, 7, -1, -1, HookMode::OnHook, 0), R::BadParameter);
    EXPECT_EQ(device->OpenChannel(0, none, -1, -1, -1, 2, 0), R::BadParameter);
    QString name = "x";
    // A failed name lookup also clears the name passed in.
    EXPECT_EQ(device->GetAddressName(-1, name), R::BadParameter);
    EXPECT_TRUE(name.isEmpty());

    ChannelPtr first = openChannel(*device, 0);
    ChannelPtr second;
    // A second open of an address that is already open fails and leaves its out parameter null.
    EXPECT_EQ(device->OpenChannel(0, second, -1, -1, -1, HookMode::OnHook, 0), R::Failed);
    EXPECT_FALSE(second);
    ChannelPtr other = openChannel(*device, 1);
    EXPECT_EQ(device->CloseChannel(0, other), R::BadParameter);  // not address 0's channel
    EXPECT_EQ(device->CloseChannel(0, nullptr), R::Failed);      // a runner without a channel closes nothing
    EXPECT_EQ(first->Sleep(false, 1), R::Success);               // still open

    // After closing, the old channel object can still be called, but every call fails with
    // "channel closed". The address itself can be opened again.
    EXPECT_EQ(device->CloseChannel(0, first), R::Success);
    EXPECT_EQ(first->Sleep(false, 1), R::Failed);
    EXPECT_EQ(lastOf(*device, "Sleep").detail, "channel closed");
    ChannelPtr again = openChannel(*device, 0);
    EXPECT_EQ(again->Sleep(false, 1), R::Success);
    // The first entry is the rejected open of address 4. It has no name, so it is shown as "#4".
    // "= 9" is how BadParameter is logged, and hook=1 is OnHook.
    EXPECT_EQ(device->log().front().text(),
              "#4: OpenChannel(gateway=-1, waveOut=-1, waveIn=-1, hook=1, transmitDtmf=0) = 9");
}

TEST(SimDevice, InboundCallIsLoggedStepByStep)
{
    // The call arrives 500 ms in, with 4000 ms between rings. Digits come at 1000 and 3000 ms of
    // the answered call, and the caller hangs up at 20000 ms.
    auto device = deviceFrom(R"({"speed": 0, "ring_ms": 4000, "addresses": [{"name": "Line 1", "calls": [
        {"caller": "5550100", "called": "8000", "arrive_ms": 500,
         "digits": [{"at_ms": 1000, "digits": "9"}, {"at_ms": 3000, "digits": "42#"}], "hangup_ms": 20000}]}]})");
    ChannelPtr ch = openChannel(*device);
    // digits starts non-empty so the checks show that ReceiveDTMF replaces it.
    QString caller, called, digits = " ";
    EXPECT_EQ(ch->BeginPass(), R::Success);
    EXPECT_EQ(ch->WaitRing(2, caller, called), R::Success);
    EXPECT_EQ(caller, "5550100");
    EXPECT_EQ(called, "8000");
    EXPECT_EQ(lastOf(*device, "WaitRing").callMs, 4500);  // arrival plus one ring period
    // Answer restarts the call clock: the log below shows Answer at 0 right after WaitRing at
    // 4500.
    EXPECT_EQ(ch->Answer(), R::Success);
    EXPECT_EQ(ch->SetHookSwitch(HookMode::Speaker), R::Success);
    // At speed 0 nothing waits in real time. Only the simulated call clock moves, here by 250 ms
    // for the tone.
    EXPECT_EQ(ch->PlayFile(kTone250, false), R::Success);
    // The first receive stops at its length of one digit, getting "9" at 1000 ms. The second stops
    // at '#' at 3000 ms, and the '#' is not returned.
    EXPECT_EQ(ch->ReceiveDTMF(digits, 1, 0, 5, 0), R::Success);
    EXPECT_EQ(digits, "9");
    EXPECT_EQ(ch->ReceiveDTMF(digits, 0, '#', 5, 0), R::Success);
    EXPECT_EQ(digits, "42");
    // Sleep counts in tenths of a second: 10 moves the clock from 3000 to 4000 ms.
    EXPECT_EQ(ch->Sleep(false, 10), R::Success);
    // Sending two digits takes 200 ms (4000 to 4200). Speak with no engine fails at once, and no
    // time passes.
    EXPECT_EQ(ch->SendDTMF("12"), R::Success);
    EXPECT_EQ(ch->Speak("hello", true, false, false), R::NoSpeechEngine);
    // Sleep(true, 0) has no time limit, so only the hang-up at 20000 ms ends it. The PlayFile
    // after it fails without moving the clock.
    EXPECT_EQ(ch->Sleep(true, 0), R::HungUp);
    EXPECT_EQ(ch->PlayFile(kTone250, true), R::HungUp);
    EXPECT_EQ(ch->EndPass(), R::Success);
    EXPECT_EQ(device->CloseChannel(0, ch), R::Success);

    const QStringList expected{
        "Line 1: OpenChannel(gateway=-1, waveOut=-1, waveIn=-1, hook=1, transmitDtmf=0) = 0",
        "Line 1: BeginPass() = 0",
        "Line 1: WaitRing(2) = 0 [caller \"5550100\", called \"8000\"]",
        "Line 1: Answer() = 0",
        "Line 1: SetHookSwitch(4) = 0",
        "Line 1: PlayFile(\"" + kTone250 + "\", false) = 0 [250 ms]",
        "Line 1: ReceiveDTMF(1, 0, 5, 0) = 0 [digits \"9\", max length]",
        "Line 1: ReceiveDTMF(0, '#', 5, 0) = 0 [digits \"42\", end digit]",
        "Line 1: Sleep(false, 10) = 0",
        "Line 1: SendDTMF(\"12\") = 0",
        "Line 1: Speak(\"hello\", true, false, false) = 7",
        "Line 1: Sleep(true, 0) = 2 [caller hung up]",
        "Line 1: PlayFile(\"" + kTone250 + "\", true) = 2 [caller hung up]",
        "Line 1: EndPass() = 0",
        "Line 1: CloseChannel() = 0",
    };
    // Each line shows the call's arguments and result code, with the outcome in brackets. 2 is
    // HungUp, 7 is NoSpeechEngine, and SetHookSwitch(4) is the Speaker mode.
    EXPECT_EQ(device->logText(), expected);
    const auto log = device->log();
    // The clocks of the first 13 entries, up to the PlayFile after the hang-up. WaitRing reads
    // 4500 on the ringing call, then Answer starts again from 0.
    const std::vector<int64_t> clock{0, 0, 4500, 0, 0, 250, 1000, 3000, 4000, 4200, 4200, 20000, 20000};
    for (size_t i = 0; i < clock.size(); ++i) EXPECT_EQ(log[i].callMs, clock[i]) << log[i].text().toStdString();
}

TEST(SimDevice, BadArgumentsAndMissingThingsFailBeforeTheLine)
{
    QTemporaryDir dir;
    // speech_engine is on, so the Speak cases are not about a missing engine.
    auto device = deviceFrom(R"({"speed": 0, "speech_engine": true, "addresses": ["Line 1"]})");
    ChannelPtr ch = openChannel(*device);
    QString digits;
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t result;
    };
    // clang-format off
    const Case cases[] = {
        {"answer without a call", [&] { return ch->Answer(); }, R::Failed},
        {"play without a name", [&] { return ch->PlayFile("", true); }, R::MissingParameter},
        {"play a missing file", [&] { return ch->PlayFile(dir.filePath("none.wav"), true); }, R::Failed},
        {"play a text file", [&] { return ch->PlayFile(fixture("wav/not_a_wave.wav"), true); }, R::Failed},
        {"play a non-PCM file", [&] { return ch->PlayFile(fixture("wav/alaw_8k.wav"), true); }, R::Failed},
        {"receive, negative length", [&] { return ch->ReceiveDTMF(digits, -1, 0, 1, 0); }, R::BadParameter},
        {"receive that never ends", [&] { return ch->ReceiveDTMF(digits, 0, 0, 0, 0); }, R::BadParameter},
        {"receive, end digit out of range", [&] { return ch->ReceiveDTMF(digits, 1, 200, 0, 0); }, R::BadParameter},
        {"record without a name", [&] { return ch->RecordFile("", true, 1); }, R::MissingParameter},
        {"record, negative length", [&] { return ch->RecordFile(dir.filePath("r.wav"), true, -1); }, R::BadParameter},
        {"record into a missing folder", [&] { return ch->RecordFile(dir.filePath("no/r.wav"), true, 1); }, R::Failed},
        {"speak nothing", [&] { return ch->Speak("", true, false, false); }, R::MissingParameter},
        {"speak a missing file", [&] { return ch->Speak(dir.filePath("none.txt"), true, false, true); }, R::Failed},
        {"call nobody", [&] { return ch->MakeCall("", AddressType::PhoneNumber, 0); }, R::MissingParameter},
        {"call, bad address type", [&] { return ch->MakeCall("1", 2, 0); }, R::BadParameter},
        {"call with no outcome scripted", [&] { return ch->MakeCall("1", AddressType::PhoneNumber, 0); }, R::CallFailed},
        {"sleep, negative", [&] { return ch->Sleep(true, -1); }, R::BadParameter},
        {"send nothing", [&] { return ch->SendDTMF(""); }, R::MissingParameter},
        {"send a letter", [&] { return ch->SendDTMF("12x"); }, R::BadParameter},
        {"gateway call without a gateway", [&] { return ch->GatewayCall("1", "", 1, 0, 0); }, R::Failed},
        {"gateway call, negative length", [&] { return ch->GatewayCall("1", "", 1, 0, -1); }, R::BadParameter},
        {"hook mode 2", [&] { return ch->SetHookSwitch(2); }, R::BadParameter},
        {"waiting for -1 rings", [&] { QString a, b; return ch->WaitRing(-1, a, b); }, R::BadParameter},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each call must add exactly one log entry carrying its result, and the clock stays at 0
        // because no call is ever answered. ReceiveDTMF with no length, no end digit and no
        // time-out could never end, so it is refused. A gateway call fails when neither its text
        // nor the channel names a gateway.
        SCOPED_TRACE(c.what);
        const size_t before = device->log().size();
        EXPECT_EQ(c.call(), c.result);
        const auto log = device->log();
        ASSERT_EQ(log.size(), before + 1);
        EXPECT_EQ(log.back().result, c.result);
        EXPECT_EQ(log.back().callMs, 0) << "no time passed";
    }
    // The refused records left no file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("r.wav")));
}

TEST(SimDevice, HangUpEndsEveryBlockingOperation)
{
    QTemporaryDir dir;
    // Two seconds of silence, long enough to outlast the hang-up at 500 ms.
    const QString longWave = writeSilence(dir, "long.wav", 2000);
    struct Case {
        const char* what;
        // Each operation would outlast 500 ms on its own. The wave runs 2000 ms, 100 characters of
        // speech take 8000 ms at 80 ms each, and ten sent digits take 1000 ms. The record, the
        // receive, the sleep and the bridge have no limit.
        std::function<int32_t(IIVRAddress&)> call;
    };
    // clang-format off
    const Case cases[] = {
        {"PlayFile", [&](IIVRAddress& c) { return c.PlayFile(longWave, false); }},
        {"RecordFile", [&](IIVRAddress& c) { return c.RecordFile(dir.filePath("hung.wav"), false, 0); }},
        {"ReceiveDTMF", [](IIVRAddress& c) { QString d; return c.ReceiveDTMF(d, 0, '#', 0, 0); }},
        {"Sleep", [](IIVRAddress& c) { return c.Sleep(false, 0); }},
        {"Speak", [](IIVRAddress& c) { return c.Speak(QString(100, 'a'), false, false, false); }},
        {"SendDTMF", [](IIVRAddress& c) { return c.SendDTMF("0123456789"); }},
        {"GatewayCall", [](IIVRAddress& c) { return c.GatewayCall("900", "", 1, 0, 0); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh device is made per case. The channel has address 1 as its gateway, and the
        // single outbound outcome answers the gateway call after 100 ms.
        auto device = deviceFrom(R"({"speed": 0, "speech_engine": true, "gateway": 1, "addresses": [
            {"name": "Line 1", "calls": [{"hangup_ms": 500}], "outbound": [{"after_ms": 100}]}, "Gateway"]})");
        ChannelPtr ch = openChannel(*device, 0, 1);
        ringAndAnswer(*ch);
        EXPECT_EQ(c.call(*ch), R::HungUp);
        const SimLogEntry e = lastOf(*device, c.what);
        EXPECT_EQ(e.callMs, 500);
        EXPECT_TRUE(e.detail.startsWith("caller hung up")) << e.detail.toStdString();
        EXPECT_EQ(c.call(*ch), R::HungUp) << "the line stays gone";
        // The repeat fails at once, so the clock stays at the hang-up.
        EXPECT_EQ(lastOf(*device, c.what).callMs, 500);
    }
    WaveInfo info;
    ASSERT_TRUE(readWaveInfo(dir.filePath("hung.wav"), info));
    EXPECT_EQ(info.durationMs(), 500) << "a record keeps what came before the hang-up";
}

TEST(SimDevice, DigitInterruptsOnlyInterruptibleOperations)
{
    QTemporaryDir dir;
    const QString longWave = writeSilence(dir, "long.wav", 2000);
    struct Case {
        const char* what;
        std::function<int32_t(IIVRAddress&, bool)> call;
        // fullMs is how far the clock runs when the digit may not interrupt. It is 2000 ms for the
        // wave, for the two-second record and for Sleep(20) in tenths, and 11 × 80 ms for the 11
        // spoken characters, since the markup is not counted.
        int64_t fullMs;
    };
    const Case cases[] = {
        {"PlayFile", [&](IIVRAddress& c, bool i) { return c.PlayFile(longWave, i); }, 2000},
        {"RecordFile", [&](IIVRAddress& c, bool i) { return c.RecordFile(dir.filePath("r.wav"), i, 2); }, 2000},
        {"Sleep", [](IIVRAddress& c, bool i) { return c.Sleep(i, 20); }, 2000},
        {"Speak", [](IIVRAddress& c, bool i) { return c.Speak("<b>hello</b> world", i, true, false); }, 11 * 80},
    };
    for (const Case& c : cases) {
        for (bool interruptible : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (interruptible ? " interruptible" : " not interruptible"));
            // The single digit arrives 100 ms after the answer.
            auto device = deviceFrom(R"({"speed": 0, "speech_engine": true, "addresses": [
                {"name": "Line 1", "calls": [{"digits": [{"at_ms": 100, "digits": "5"}]}]}]})");
            ChannelPtr ch = openChannel(*device);
            ringAndAnswer(*ch);
            // Interrupted or not, the operation succeeds; only the end time and the detail differ.
            EXPECT_EQ(c.call(*ch, interruptible), R::Success);
            const SimLogEntry e = lastOf(*device, c.what);
            EXPECT_EQ(e.callMs, interruptible ? 100 : c.fullMs);
            EXPECT_EQ(e.detail.startsWith("interrupted by a digit"), interruptible) << e.detail.toStdString();
            QString digits;
            // In both modes the digit is left in the buffer.
            EXPECT_EQ(ch->ReceiveDTMF(digits, 1, 0, 1, 0), R::Success);
            EXPECT_EQ(digits, "5") << "the digit stays for the next ReceiveDTMF";
        }
    }
    WaveInfo info;
    ASSERT_TRUE(readWaveInfo(dir.filePath("r.wav"), info));
    EXPECT_EQ(info.durationMs(), 2000);  // the last record ran its full length
}

TEST(SimDevice, WaitingDigitEndsInterruptiblePlayAtOnce)
{
    // The digit is already there at 0 ms, before the play begins.
    auto device = deviceFrom(R"({"speed": 0, "addresses": [{"calls": [{"digits": [{"at_ms": 0, "digits": "7"}]}]}]})");
    ChannelPtr ch = openChannel(*device);
    ringAndAnswer(*ch);
    // An interruptible play ends at once on the waiting digit. A non-interruptible one plays all
    // 250 ms with the digit still unread.
    EXPECT_EQ(ch->PlayFile(kTone250, true), R::Success);
    EXPECT_EQ(lastOf(*device, "PlayFile").callMs, 0);
    EXPECT_EQ(ch->PlayFile(kTone250, false), R::Success);
    EXPECT_EQ(lastOf(*device, "PlayFile").callMs, 250);
}

TEST(SimDevice, RecordWritesTelephoneWaveOfTheRecordedLength)
{
    QTemporaryDir dir;
    struct Case {
        int toneHz;
        int maxSeconds;
        int64_t ms;
    };
    // With a 440 Hz tone the samples peak near 8192, a quarter of the 16-bit range; with 0 the
    // record is silent. Each record runs its full length because no digit or hang-up is scripted.
    for (const Case c : {Case{440, 2, 2000}, Case{0, 1, 1000}}) {
        SCOPED_TRACE(c.toneHz);
        auto device = deviceFrom(QStringLiteral(R"({"speed": 0, "addresses": [{"calls": [{"record_tone_hz": %1}]}]})")
                                     .arg(c.toneHz)
                                     .toUtf8()
                                     .constData());
        ChannelPtr ch = openChannel(*device);
        ringAndAnswer(*ch);
        // One file per case, named after the tone.
        const QString path = dir.filePath(QStringLiteral("rec%1.wav").arg(c.toneHz));
        EXPECT_EQ(ch->RecordFile(path, true, c.maxSeconds), R::Success);
        WaveInfo info;
        QByteArray samples;
        ASSERT_TRUE(readWaveFile(path, info, samples));
        EXPECT_EQ(info.format, WaveFormat::telephone());
        EXPECT_EQ(info.durationMs(), c.ms);
        EXPECT_EQ(samples.size(), c.ms * 16);
        // 44 header bytes plus 16 bytes per millisecond, so 2000 ms gives 32044 bytes.
        EXPECT_EQ(QFileInfo(path).size(), 44 + c.ms * 16);
        int peak = 0;
        // Reads the samples as signed 16-bit little-endian values and keeps the largest magnitude.
        for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
            peak = std::max(peak, std::abs(int(qFromLittleEndian<int16_t>(samples.constData() + i))));
        if (c.toneHz)
            EXPECT_NEAR(peak, 8192, 10);
        else
            EXPECT_EQ(peak, 0);
    }
}

TEST(SimDevice, ReceiveDigitsByLengthEndDigitAndTimeOut)
{
    struct Case {
        const char* what;
        const char* digits;  // the call's digit events
        // The ReceiveDTMF arguments, in order: maximum length, end digit, time-out in seconds, and
        // extra seconds for the first digit.
        int maxLength, endDigit, timeOut, firstAdd;
        const char* got;
        int64_t atMs;
        const char* next;  // what a second ReceiveDTMF(1 digit, 1 s) gets
    };
    // Some cases traced. With a 5 s time-out, a digit at 5000 ms is too late, so the receive ends
    // at 5000 and the next one, allowed 1 s from then, gets it. A first-digit extra of 2 s allows
    // 7 s, which catches the digit at 6000. After "1" at 1000 the limit moves to 6000, before "2"
    // at 6500. In "nothing in time", the follow-up ends at 6000, exactly when the digit comes, so
    // it is too late again.
    const Case cases[] = {
        {"type-ahead beyond the length stays", R"([{"at_ms": 10, "digits": "12345"}])", 3, 0, 0, 0, "123", 10, "4"},
        {"end digit ends and is not returned", R"([{"at_ms": 10, "digits": "12#3"}])", 0, '#', 0, 0, "12", 10, "3"},
        {"length reached before the end digit", R"([{"at_ms": 10, "digits": "12#"}])", 2, '#', 0, 0, "12", 10, "#"},
        {"nothing in time", R"([{"at_ms": 6000, "digits": "1"}])", 1, 0, 5, 0, "", 5000, ""},
        {"first digit gets extra time", R"([{"at_ms": 6000, "digits": "1"}])", 1, 0, 5, 2, "1", 6000, ""},
        {"time-out counts from the last digit", R"([{"at_ms": 1000, "digits": "1"}, {"at_ms": 6500, "digits": "2"}])",
         4, 0, 5, 0, "1", 6000, "2"},
        {"a digit exactly at the time-out is too late", R"([{"at_ms": 5000, "digits": "1"}])", 1, 0, 5, 0, "", 5000,
         "1"},
    };
    // Each case starts a fresh device, with the digits inserted into the call as written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = deviceFrom(QStringLiteral(R"({"speed": 0, "addresses": [{"calls": [{"digits": %1}]}]})")
                                     .arg(c.digits)
                                     .toUtf8()
                                     .constData());
        ChannelPtr ch = openChannel(*device);
        ringAndAnswer(*ch);
        // Starts non-empty so that an empty result shows the string was cleared.
        QString got = " ";
        EXPECT_EQ(ch->ReceiveDTMF(got, c.maxLength, c.endDigit, c.timeOut, c.firstAdd), R::Success);
        EXPECT_EQ(got, c.got);
        EXPECT_EQ(lastOf(*device, "ReceiveDTMF").callMs, c.atMs);
        // A second receive of one digit within one second shows what was left buffered.
        EXPECT_EQ(ch->ReceiveDTMF(got, 1, 0, 1, 0), R::Success);
        EXPECT_EQ(got, c.next);
    }
}

TEST(SimDevice, WaitRingSkipsCallersWhoGiveUpAndStartsEachCallAfresh)
{
    // One ring lasts 1000 ms. Caller 1 gives up after one ring, caller 2 keeps ringing for three,
    // and caller 3 arrives 200 ms in.
    auto device = deviceFrom(R"({"speed": 0, "ring_ms": 1000, "addresses": [{"calls": [
        {"caller": "1", "rings": 1, "digits": [{"at_ms": 0, "digits": "1"}]},
        {"caller": "2", "rings": 3, "digits": [{"at_ms": 50, "digits": "2"}]},
        {"caller": "3", "arrive_ms": 200}]}]})");
    ChannelPtr ch = openChannel(*device);
    QString caller, called, digits;
    // While waiting for three rings, caller 1 gives up first and is counted as missed. Caller 2
    // rings long enough and is returned.
    EXPECT_EQ(ch->WaitRing(3, caller, called), R::Success);
    EXPECT_EQ(caller, "2");
    EXPECT_EQ(lastOf(*device, "WaitRing").detail, "caller \"2\", called \"\", 1 missed");
    EXPECT_EQ(ch->Answer(), R::Success);
    EXPECT_EQ(ch->ReceiveDTMF(digits, 1, 0, 1, 0), R::Success);
    EXPECT_EQ(digits, "2");
    // Call 2's digit comes at 50 ms on its own clock. Caller 1's digit at 0 never reaches this
    // call.
    EXPECT_EQ(lastOf(*device, "ReceiveDTMF").callMs, 50);
    EXPECT_EQ(ch->EndPass(), R::Success);
    EXPECT_EQ(ch->Answer(), R::Failed) << "the call was released";
    // Asking for zero rings returns as soon as caller 3 arrives, at 200 ms.
    EXPECT_EQ(ch->WaitRing(0, caller, called), R::Success);
    EXPECT_EQ(caller, "3");
    EXPECT_EQ(lastOf(*device, "WaitRing").callMs, 200);
    EXPECT_EQ(ch->Answer(), R::Success);
    EXPECT_EQ(ch->ReceiveDTMF(digits, 1, 0, 1, 0), R::Success);
    EXPECT_EQ(digits, "") << "nothing carried over from the last call";
    // The calls are used up; a reopened channel does not see them again and waits for Abort.
    EXPECT_EQ(device->CloseChannel(0, ch), R::Success);
    ch = openChannel(*device);
    // The abort is sent only once WaitRing is blocked. The wait then ends with EndPass and leaves
    // caller empty.
    std::thread aborter([&] {
        waitUntilBlocked(ch);
        ch->Abort();
    });
    EXPECT_EQ(ch->WaitRing(1, caller, called), R::EndPass);
    aborter.join();
    EXPECT_TRUE(caller.isEmpty());
}

TEST(SimDevice, OutboundCallsFollowTheScript)
{
    // Successive MakeCalls take four outcomes in order: result 3 after 5 s; an answer after 30 s;
    // an answer after 2 s with a digit and a hang-up; and result 6.
    auto device = deviceFrom(R"({"speed": 0, "addresses": [{"outbound": [
        {"result": 3, "after_ms": 5000},
        {"after_ms": 30000},
        {"after_ms": 2000, "digits": [{"at_ms": 100, "digits": "1"}], "hangup_ms": 1000},
        {"result": 6}]}]})");
    ChannelPtr ch = openChannel(*device);
    EXPECT_EQ(ch->MakeCall("100", AddressType::PhoneNumber, 20), R::CallFailed);
    // The failing result is returned once its after_ms has passed.
    EXPECT_EQ(lastOf(*device, "MakeCall").callMs, 5000);
    // MakeCall's time-out is 20 seconds, shorter than the 30 s the answer would take, so the call
    // ends at 20000 as "no answer".
    EXPECT_EQ(ch->MakeCall("101", AddressType::PhoneNumber, 20), R::CallFailed);
    EXPECT_EQ(lastOf(*device, "MakeCall").detail, "no answer");
    EXPECT_EQ(lastOf(*device, "MakeCall").callMs, 20000);
    EXPECT_EQ(ch->MakeCall("102", AddressType::IPAddress, 0), R::Success);
    EXPECT_EQ(lastOf(*device, "MakeCall").callMs, 0) << "the call's clock starts at its answer";
    QString digits;
    // With the clock restarted at the answer, the digit comes at 100 ms and the hang-up at 1000
    // ms.
    EXPECT_EQ(ch->ReceiveDTMF(digits, 1, 0, 0, 0), R::Success);
    EXPECT_EQ(digits, "1");
    EXPECT_EQ(ch->Sleep(false, 0), R::HungUp);
    EXPECT_EQ(lastOf(*device, "Sleep").callMs, 1000);
    // Result 6 is returned as Disconnected. With the list used up, the next call fails as "nobody
    // to call".
    EXPECT_EQ(ch->MakeCall("103", AddressType::DomainName, 0), R::Disconnected);
    EXPECT_EQ(ch->MakeCall("104", AddressType::PhoneNumber, 0), R::CallFailed);
    EXPECT_EQ(lastOf(*device, "MakeCall").detail, "nobody to call");
}

TEST(SimDevice, GatewayCallBridgesUntilTheFarEndOrTheLimit)
{
    // Address 1 is the gateway. The caller on address 0 stays 100 s, longer than any bridge below.
    // Gateway calls take their outcomes from address 0's outbound list, in order.
    auto device = deviceFrom(R"({"speed": 0, "gateway": 1, "addresses": [
        {"calls": [{"hangup_ms": 100000}], "outbound": [
            {"after_ms": 1000, "hangup_ms": 3000}, {"after_ms": 0}, {"result": 3, "after_ms": 500}, {"after_ms": 9000}]},
        "Gateway"]})");
    ChannelPtr ch = openChannel(*device, 0, 1);
    ringAndAnswer(*ch);
    // The first outcome answers after 1000 ms, and the far end hangs up 3000 ms later, so the
    // inbound call's clock reads 4000. The call still returns Success.
    EXPECT_EQ(ch->GatewayCall("900", "", AddressType::PhoneNumber, 0, 0), R::Success);
    EXPECT_EQ(lastOf(*device, "GatewayCall").detail, "far end hung up");
    EXPECT_EQ(lastOf(*device, "GatewayCall").callMs, 4000);
    // The last argument caps the bridge in seconds. The answer is immediate, and 2 s later the
    // bridge stops at 6000.
    EXPECT_EQ(ch->GatewayCall("901", "", AddressType::PhoneNumber, 0, 2), R::Success);
    EXPECT_EQ(lastOf(*device, "GatewayCall").detail, "max length");
    EXPECT_EQ(lastOf(*device, "GatewayCall").callMs, 6000);
    // Result 3 fails the call. The fourth outcome would answer at 9000 ms, but the 5-second wait
    // given here runs out first.
    EXPECT_EQ(ch->GatewayCall("902", "", AddressType::PhoneNumber, 0, 0), R::CallFailed);
    EXPECT_EQ(ch->GatewayCall("903", "", AddressType::PhoneNumber, 5, 0), R::CallFailed);
    EXPECT_EQ(lastOf(*device, "GatewayCall").detail, "no answer");
    EXPECT_EQ(ch->Sleep(false, 1), R::Success) << "the caller is still on the line";

    // Another gateway named by text needs no gateway address on the channel.
    auto plain = deviceFrom(R"({"speed": 0, "addresses": [{"outbound": [{"hangup_ms": 10}]}]})");
    ChannelPtr other = openChannel(*plain);
    // The gateway is named in text here, and the outcome hangs up 10 ms after the answer.
    EXPECT_EQ(other->GatewayCall("900", "10.0.0.9", AddressType::IPAddress, 0, 0), R::Success);
}

TEST(SimDevice, ForcedResultsAndSpeechEngine)
{
    Scenario s;
    QString error;
    // In that fixture, the first address forces SetHookSwitch to 1, its second call forces Speak
    // to 7, and speech_engine is on.
    ASSERT_TRUE(loadScenario(fixture("scenarios/two_lines.json"), s, &error));
    auto device = std::make_shared<SimDevice>(s);
    // Address 2 is the gateway in that scenario.
    ChannelPtr ch = openChannel(*device, 0, 2);
    EXPECT_EQ(ch->SetHookSwitch(HookMode::Speaker), R::Failed);  // forced on the address
    EXPECT_EQ(lastOf(*device, "SetHookSwitch").detail, "forced");
    QString caller, called;
    EXPECT_EQ(ch->WaitRing(1, caller, called), R::Success);
    EXPECT_EQ(caller, "5550100");
    EXPECT_EQ(ch->Answer(), R::Success);
    EXPECT_EQ(ch->Speak("hi", false, false, false), R::Success);  // the scenario has an engine
    // "hi" takes 160 ms, at 80 ms per character.
    EXPECT_EQ(lastOf(*device, "Speak").detail, "160 ms");
    EXPECT_EQ(ch->EndPass(), R::Success);
    EXPECT_EQ(ch->WaitRing(1, caller, called), R::Success);
    EXPECT_EQ(caller, "5550101");
    EXPECT_EQ(ch->Answer(), R::Success);
    EXPECT_EQ(ch->Speak("hi", false, false, false), R::NoSpeechEngine);  // forced on this call
    EXPECT_EQ(ch->EndPass(), R::Success);
    EXPECT_EQ(ch->Speak("hi", false, false, false), R::Success) << "the call's force ended with the call";
}

// ---- Abort ----

TEST(SimDevice, AbortBeforeBlockingCallIsLatchedUntilClose)
{
    // A single scripted call, used to show that the aborted wait left it in place.
    auto device = deviceFrom(R"({"speed": 0, "addresses": [{"calls": [{"caller": "1"}]}]})");
    ChannelPtr ch = openChannel(*device);
    EXPECT_EQ(ch->Abort(), R::Success);
    QString caller, called, digits;
    // Once aborted, every blocking operation and Answer return EndPass without running.
    EXPECT_EQ(ch->WaitRing(1, caller, called), R::EndPass);
    EXPECT_EQ(ch->PlayFile(kTone250, false), R::EndPass);
    EXPECT_EQ(ch->ReceiveDTMF(digits, 1, 0, 0, 0), R::EndPass);
    EXPECT_EQ(ch->Sleep(false, 0), R::EndPass);
    EXPECT_EQ(ch->Answer(), R::EndPass);
    EXPECT_EQ(ch->EndPass(), R::Success) << "the pass can still be ended";
    EXPECT_EQ(ch->BeginPass(), R::Success);
    EXPECT_EQ(ch->Sleep(false, 1), R::EndPass) << "still latched in the next pass";
    // Closing clears the latch, so a new channel on the address starts unaborted.
    EXPECT_EQ(device->CloseChannel(0, ch), R::Success);
    ch = openChannel(*device);
    EXPECT_EQ(ch->WaitRing(1, caller, called), R::Success) << "the aborted wait took no call";
    EXPECT_EQ(caller, "1");
}

TEST(SimDevice, AbortFromAnotherThreadEndsEachBlockingOperation)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        double speed;
        std::function<int32_t(IIVRAddress&)> call;
    };
    // clang-format off
    const Case cases[] = {
        {"WaitRing", 0, [](IIVRAddress& c) {
             QString a, b;
             c.WaitRing(1, a, b);  // the one scripted call
             return c.WaitRing(1, a, b);
         }},
        {"ReceiveDTMF", 0, [](IIVRAddress& c) { QString d; return c.ReceiveDTMF(d, 4, 0, 0, 0); }},
        {"Sleep", 0, [](IIVRAddress& c) { return c.Sleep(true, 0); }},
        {"RecordFile", 0, [&](IIVRAddress& c) { return c.RecordFile(dir.filePath("a.wav"), true, 0); }},
        {"GatewayCall", 0, [](IIVRAddress& c) { return c.GatewayCall("9", "gw", 1, 0, 0); }},
        // Real waits, slowed down so far that only the abort can end them.
        {"PlayFile", 1e-4, [](IIVRAddress& c) { return c.PlayFile(kTone250, false); }},
        {"Speak", 1e-4, [](IIVRAddress& c) { return c.Speak("words", false, false, false); }},
        {"SendDTMF", 1e-4, [](IIVRAddress& c) { return c.SendDTMF("1"); }},
        {"MakeCall", 1e-4, [](IIVRAddress& c) { return c.MakeCall("9", 1, 0); }},
        {"RecordFile", 1e-4, [&](IIVRAddress& c) { return c.RecordFile(dir.filePath("b.wav"), false, 5); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at speed " + std::to_string(c.speed));
        auto device = deviceFrom(R"({"speech_engine": true, "addresses": [
            {"calls": [{"caller": "1"}], "outbound": [{"after_ms": 1000}, {}]}]})");
        // Setup runs at speed 0 so ringing and answering take no real time. The case's speed
        // applies only once the operation starts.
        device->setSpeed(0);
        ChannelPtr ch = openChannel(*device);
        // WaitRing takes the call itself and MakeCall needs none; every other case runs on an
        // answered call. At speed 0 the receive, sleep, record and bridge have no limit, so only
        // the abort ends them.
        if (QString(c.what) != "WaitRing" && QString(c.what) != "MakeCall") ringAndAnswer(*ch);
        device->setSpeed(c.speed);
        int32_t result = -1;
        std::thread runner([&] { result = c.call(*ch); });
        waitUntilBlocked(ch);
        ch->Abort();
        runner.join();
        EXPECT_EQ(result, R::EndPass);
        // An aborted operation's log detail starts with "aborted".
        EXPECT_EQ(lastOf(*device, c.what).detail.left(7), "aborted");
    }
    // An aborted record keeps what it had: nothing at no-wait speed.
    WaveInfo info;
    ASSERT_TRUE(readWaveInfo(dir.filePath("a.wav"), info));
    // a.wav ran at speed 0 and has no data. b.wav ran with real waits and holds less than its
    // 5-second limit.
    EXPECT_EQ(info.dataBytes, 0);
    ASSERT_TRUE(readWaveInfo(dir.filePath("b.wav"), info));
    EXPECT_LT(info.durationMs(), 5000);
}

TEST(SimDevice, AbortRacingTheStartOfAnOperationIsNeverLost)
{
    // 200 rounds, each with a fresh channel. The Abort can land before Sleep starts or while it
    // waits, and both must give EndPass, since Sleep(false, 0) has no other end.
    auto device = deviceFrom(R"({"speed": 0, "addresses": ["Line 1"]})");
    for (int i = 0; i < 200; ++i) {
        ChannelPtr ch = openChannel(*device);
        int32_t result = -1;
        std::thread runner([&] { result = ch->Sleep(false, 0); });  // ends only by Abort
        std::thread stopper([&] { ch->Abort(); });
        stopper.join();
        runner.join();
        ASSERT_EQ(result, R::EndPass);
        // Closing clears the latch for the next round's channel.
        ASSERT_EQ(device->CloseChannel(0, ch), R::Success);
    }
}

TEST(SimDevice, ClosingOrDestroyingTheDeviceWakesABlockedChannel)
{
    auto device = deviceFrom(R"({"speed": 0, "addresses": ["Line 1", "Line 2"]})");
    ChannelPtr ch = openChannel(*device, 0);
    int32_t result = -1;
    std::thread runner([&] { result = ch->Sleep(false, 0); });
    waitUntilBlocked(ch);
    // Closing the channel from the test thread ends the blocked Sleep with EndPass. The closed
    // channel then fails further calls.
    EXPECT_EQ(device->CloseChannel(0, ch), R::Success);
    runner.join();
    EXPECT_EQ(result, R::EndPass);
    EXPECT_EQ(ch->Sleep(false, 1), R::Failed);

    ChannelPtr other = openChannel(*device, 1);
    std::thread second([&] { result = other->Sleep(false, 0); });
    waitUntilBlocked(other);
    // Destroying the device while address 1's channel waits also wakes that channel, even though
    // the test still holds it.
    device.reset();
    second.join();
    EXPECT_EQ(result, R::EndPass);
}

TEST(SimDevice, RealTimeWaitsComplete)
{
    // Fast but real waits: the timed path of every wait.
    auto device = deviceFrom(R"({"speed": 1000, "ring_ms": 1000, "addresses": [
        {"calls": [{"rings": 2, "digits": [{"at_ms": 300, "digits": "1"}], "hangup_ms": 900}]}]})");
    // At speed 1000 every wait is real but short. The call clock reads the same as at speed 0, so
    // the hang-up still shows 900.
    ChannelPtr ch = openChannel(*device);
    QString caller, called, digits;
    EXPECT_EQ(ch->WaitRing(2, caller, called), R::Success);
    EXPECT_EQ(ch->Answer(), R::Success);
    EXPECT_EQ(ch->PlayFile(kTone250, false), R::Success);
    EXPECT_EQ(ch->ReceiveDTMF(digits, 1, 0, 1, 0), R::Success);
    EXPECT_EQ(digits, "1");
    EXPECT_EQ(ch->Sleep(false, 0), R::HungUp);
    EXPECT_EQ(lastOf(*device, "Sleep").callMs, 900);
}

// ---- Many channels ----

TEST(SimDevice, ManyChannelsOnManyThreads)
{
    // 16 lines of 8 calls each, 128 calls in all, run at speed 100000 with a speech engine.
    constexpr int kLines = 16;
    constexpr int kCalls = 8;
    QString json = R"({"speed": 100000, "speech_engine": true, "addresses": [)";
    for (int line = 0; line < kLines; ++line) {
        json += line ? "," : "";
        json += QStringLiteral(R"({"name": "Line %1", "calls": [)").arg(line + 1);
        for (int call = 0; call < kCalls; ++call)
            json +=
                QStringLiteral(R"(%1{"caller": "%2", "digits": [{"at_ms": 100, "digits": "%3#"}], "hangup_ms": 3000})")
                    .arg(call ? "," : "")
                    .arg(line * 100 + call)
                    .arg(call);
        json += "]}";
    }
    json += "]}";
    auto device = deviceFrom(json.toUtf8().constData());
    std::atomic<int> printed{0};
    // The callback is set before any channel opens, so it sees every entry the log keeps.
    device->setLogCallback([&](const SimLogEntry&) { ++printed; });
    QTemporaryDir dir;

    std::vector<ChannelPtr> channels(kLines);
    std::vector<std::thread> threads;
    std::vector<QStringList> received(kLines);
    std::atomic<int> served{0};
    for (int line = 0; line < kLines; ++line) {
        // Each thread opens its own address and serves one call per pass until WaitRing returns
        // EndPass after the abort.
        threads.emplace_back([&, line] {
            ChannelPtr ch;
            device->OpenChannel(line, ch, -1, -1, -1, HookMode::MicSpeaker, -1);
            channels[line] = ch;  // published before the thread counts its calls
            const QString record = dir.filePath(QStringLiteral("line%1.wav").arg(line));
            for (;;) {
                ch->BeginPass();
                QString caller, called, digits;
                if (ch->WaitRing(1, caller, called) == R::EndPass) {
                    ch->EndPass();
                    break;
                }
                ch->Answer();
                ch->PlayFile(kTone250, true);
                // Takes digits up to '#' with a 2-second time-out. The '#' is not kept, so call 5
                // yields "5".
                ch->ReceiveDTMF(digits, 0, '#', 2, 0);
                received[line] << caller + ":" + digits;
                ch->Speak("thanks", true, false, false);
                ch->RecordFile(record, true, 1);
                ch->Sleep(false, 0);  // until the caller hangs up
                ch->EndPass();
                ++served;
            }
        });
    }
    // Read the log while the channels write it.
    while (served.load() < kLines * kCalls) (void)device->log().size();
    // Once all 128 calls are served, each line's thread blocks in its next WaitRing.
    for (int line = 0; line < kLines; ++line) {
        ChannelPtr ch;
        while (!(ch = channels[line]) || !dynamic_cast<SimChannel&>(*ch).isWaiting()) std::this_thread::yield();
        // A line is aborted only after its channel is published and blocked, so the abort ends
        // that final wait.
        ch->Abort();
    }
    for (auto& t : threads) t.join();
    for (int line = 0; line < kLines; ++line) {
        ASSERT_EQ(received[line].size(), kCalls);
        // Calls are served in script order: entry i is caller line × 100 + i with digits i.
        for (int call = 0; call < kCalls; ++call)
            EXPECT_EQ(received[line][call], QStringLiteral("%1:%2").arg(line * 100 + call).arg(call));
        EXPECT_EQ(device->CloseChannel(line, channels[line]), R::Success);
    }
    const auto log = device->log();
    // The callback fired once per logged entry, even with 16 threads logging at once.
    EXPECT_EQ(int(log.size()), printed.load());
    // Per line: open, 8 calls of 9 operations, the last pass (BeginPass, WaitRing, EndPass), abort, close.
    for (int line = 0; line < kLines; ++line) {
        const auto count =
            std::count_if(log.begin(), log.end(), [&](const SimLogEntry& e) { return e.address == line; });
        // 1 + 8 × 9 + 3 + 1 + 1 = 78 entries per line, because the Abort is logged too.
        EXPECT_EQ(count, 1 + kCalls * 9 + 3 + 1 + 1);
    }
}
