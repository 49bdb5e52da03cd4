// The simulated line operations: rings, calls, plays, records, digits and hang-ups on each call's
// clock, waits at the scenario's speed, and Abort.
#include "simdevice.h"

#include "platform/wave.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>

namespace R = ChannelResult;

namespace {

// The end that advance uses for "no end". A wait up to it is passed to nap as -1.
constexpr int64_t kNever = INT64_MAX;
// Speak takes 80 ms of line time per character. For example, 25 characters take 2000 ms.
constexpr int64_t kSpeechMsPerChar = 80;
// SendDTMF takes 100 ms of line time per digit.
constexpr int64_t kDigitSendMs = 100;
// Beyond this a speed is taken to mean "do not wait".
constexpr double kInstantSpeed = 1e6;

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool validDigit(QChar c)
{
    return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D');
}

bool validAddressType(int type)
{
    return type == AddressType::PhoneNumber || type == AddressType::DomainName || type == AddressType::IPAddress;
}

bool validHook(int mode)
{
    return mode == HookMode::OnHook || mode == HookMode::Speaker || mode == HookMode::MicSpeaker;
}

// Writes ms of what the line hears: silence, or a sine tone at a quarter of full scale.
bool writeRecording(WaveWriter& writer, int64_t ms, int toneHz)
{
    // Writes two bytes per frame, each a little-endian 16-bit sample. The frame count is ms × rate
    // / 1000.
    const WaveFormat format = WaveFormat::telephone();
    const int64_t frames = ms * format.sampleRate / 1000;
    // Writes at most 8000 frames at a time, so a long recording is never held in memory whole.
    constexpr int64_t kChunk = 8000;
    QByteArray chunk;
    for (int64_t done = 0; done < frames; done += kChunk) {
        const int64_t n = std::min(kChunk, frames - done);
        // fill resizes the chunk to n frames and zeroes it. A short last chunk is sized right, and
        // silence needs nothing more.
        chunk.fill('\0', n * 2);
        if (toneHz > 0) {
            char* p = chunk.data();
            for (int64_t i = 0; i < n; ++i) {
                // The phase uses the frame index modulo the sample rate. An integer frequency
                // completes whole cycles each second, so the tone runs on unbroken across chunks
                // while the double stays small.
                const double phase =
                    2 * std::numbers::pi * toneHz * double((done + i) % format.sampleRate) / format.sampleRate;
                // An amplitude of 8192 is a quarter of 16-bit full scale.
                qToLittleEndian<int16_t>(int16_t(std::lround(8192 * std::sin(phase))), p + 2 * i);
            }
        }
        // Stops at the first failed write. The caller's commit reports why.
        if (!writer.write(chunk)) return false;
    }
    return true;
}

}  // namespace

// State shared by the device and every channel it opens. The scenario is fixed, while the
// per-address call and outbound cursors, the open channels and the log are guarded by mutex.
struct SimState {
    // Each per-address vector gets one slot per address of the scenario.
    explicit SimState(Scenario s)
        : scenario(std::move(s)), speed(scenario.speed), nextCall(scenario.addresses.size()),
          nextOutbound(scenario.addresses.size()), open(scenario.addresses.size())
    {
    }

    bool validAddress(int index) const { return index >= 0 && size_t(index) < scenario.addresses.size(); }

    QString name(int index) const
    {
        // An index with no address is logged as "#" and the number, so the log still reads.
        return validAddress(index) ? scenario.addresses[index].name : QStringLiteral("#%1").arg(index);
    }

    // The callback runs under the mutex, so entries reach it one at a time and in order. A
    // callback that calls log, setKeepLog or setLogCallback would lock the same non-recursive
    // mutex again.
    void append(SimLogEntry entry)
    {
        std::lock_guard lock(mutex);
        if (callback) callback(entry);
        if (keepLog) log.push_back(std::move(entry));
    }

    // Hands out the address's scripted calls in order, each once, as a copy. After the last call
    // it gives nullopt. address must be valid: it indexes without a check.
    std::optional<ScriptedCall> takeCall(int address)
    {
        std::lock_guard lock(mutex);
        const auto& calls = scenario.addresses[address].calls;
        if (nextCall[address] >= calls.size()) return std::nullopt;
        return calls[nextCall[address]++];
    }

    // Same as takeCall, for MakeCall and GatewayCall outcomes. Both operations draw from the one
    // list.
    std::optional<OutboundOutcome> takeOutbound(int address)
    {
        std::lock_guard lock(mutex);
        const auto& outcomes = scenario.addresses[address].outbound;
        if (nextOutbound[address] >= outcomes.size()) return std::nullopt;
        return outcomes[nextOutbound[address]++];
    }

    // Const, so channels read it without taking the mutex.
    const Scenario scenario;  // never changes
    // Atomic because setSpeed may run on another thread while a channel's nap reads it.
    std::atomic<double> speed;

    mutable std::mutex mutex;  // everything below
    std::vector<size_t> nextCall;
    std::vector<size_t> nextOutbound;
    // At most one open channel per address. A slot is non-null while its channel is open.
    std::vector<std::shared_ptr<SimChannel>> open;
    std::vector<SimLogEntry> log;
    // Keeps every entry unless setKeepLog turns it off.
    bool keepLog = true;
    std::function<void(const SimLogEntry&)> callback;
};

QString SimLogEntry::text() const
{
    // Each text in one pass, so a "%4" in the arguments stays as it is.
    QString s = QStringLiteral("%1: %2(%3) = %4").arg(addressName, operation, arguments, QString::number(result));
    if (!detail.isEmpty()) s += QStringLiteral(" [%1]").arg(detail);
    return s;
}

// ---- SimChannel ----

SimChannel::SimChannel(std::shared_ptr<SimState> state, int address, int gateway, int /*waveOut*/, int /*waveIn*/,
                       int hook, int /*transmitDtmf*/)
    : state_(std::move(state)), address_(address), gateway_(gateway), hook_(hook)
{
}

SimChannel::~SimChannel() = default;

// Sets the flag under abortMutex_ and wakes every nap. A waiting operation then ends as aborted,
// and each later operation answers Failed.
void SimChannel::close()
{
    std::lock_guard lock(abortMutex_);
    closed_ = true;
    wake_.notify_all();
}

// Every line operation goes through here. opMutex_ serializes operations on this channel, and the
// flags are read once up front. The order is: closed, then aborted, then the call's forced result,
// then the address's, and only then the body. Each outcome is logged.
int32_t SimChannel::run(const char* name, QString arguments, const std::function<int32_t(QString&)>& body)
{
    std::lock_guard op(opMutex_);
    const QString operation = QString::fromLatin1(name);
    bool closed, aborted;
    {
        std::lock_guard lock(abortMutex_);
        closed = closed_;
        aborted = aborted_;
    }
    // BeginPass and EndPass are exempt from the abort answer, so they still run their bodies after
    // Abort.
    const bool passOp = operation == QLatin1String("BeginPass") || operation == QLatin1String("EndPass");
    QString detail;
    int32_t result;
    const ForcedResults& addressForce = state_->scenario.addresses[address_].force;
    if (closed) {
        result = R::Failed;
        detail = QStringLiteral("channel closed");
    } else if (aborted && !passOp) {
        result = R::EndPass;
        detail = QStringLiteral("aborted");
    } else if (auto it = callForce_.find(operation); it != callForce_.end()) {
        result = it->second;
        detail = QStringLiteral("forced");
    } else if (auto it = addressForce.find(operation); it != addressForce.end()) {
        result = it->second;
        detail = QStringLiteral("forced");
    } else {
        result = body(detail);
    }
    // Only Failed and CallFailed keep the detail as the last error text. Any other result clears
    // it.
    const bool failed = result == R::Failed || result == R::CallFailed;
    lastError_ = failed ? detail : QString();
    // The entry carries the channel's clock as it stands after the operation.
    state_->append({address_, state_->name(address_), operation, std::move(arguments), result, detail, now_});
    return result;
}

QString SimChannel::LastErrorText()
{
    // Taking opMutex_ makes this wait for a running operation, so it never reads lastError_
    // halfway through an update.
    std::lock_guard op(opMutex_);
    return lastError_;
}

// Waits ms of simulated time, scaled by the speed, until it ends or the channel is aborted or
// closed. A negative ms means no end. It reports whether it was stopped and how many simulated ms
// passed.
SimChannel::Nap SimChannel::nap(int64_t ms)
{
    using namespace std::chrono;
    std::unique_lock lock(abortMutex_);
    auto stopped = [this] { return aborted_ || closed_; };
    // Already stopped: ends at once with no time passed.
    if (stopped()) return {true, 0};
    if (ms == 0) return {false, 0};
    const double speed = state_->speed.load();
    // Speed 0, or 1e6 and above, means no real waiting.
    const bool instant = speed <= 0 || speed >= kInstantSpeed;
    // An instant, finite span passes whole at once. An endless span still blocks below until Abort
    // or close.
    if (instant && ms > 0) return {false, ms};

    const auto start = steady_clock::now();
    // Real time is simulated time divided by speed. For example, 3000 ms at speed 10 waits 300
    // real ms; an endless span becomes HUGE_VAL.
    const double realMs = instant || ms < 0 ? HUGE_VAL : double(ms) / speed;
    // The count of naps in progress, changed only under abortMutex_.
    ++waiting_;
    bool aborted;
    // A span this long is never turned into a clock deadline. The wait ends only when stopped()
    // turns true.
    if (realMs > kEndlessWaitMs) {  // nothing but Abort ends this
        wake_.wait(lock, stopped);
        aborted = true;
    } else {
        const auto wait = duration_cast<steady_clock::duration>(duration<double, std::milli>(realMs));
        // wait_until returns the predicate's value, so true means stopped before the deadline.
        aborted = wake_.wait_until(lock, start + wait, stopped);
    }
    --waiting_;
    if (!aborted) return {false, ms};
    // Simulated time passed is real elapsed time times speed. For example, 120 real ms at speed 10
    // counts 1200 ms; instant mode counts none.
    const double elapsedMs = instant ? 0 : duration<double, std::milli>(steady_clock::now() - start).count() * speed;
    const int64_t slept = int64_t(elapsedMs);
    // Capped at ms so rounding never reports more than the span asked for.
    return {true, ms < 0 ? slept : std::min(ms, slept)};
}

// Moves the digits due by now_ into buffer_, and marks the hang-up once it is due. This applies
// only on a connected line, whose clock starts at answer.
void SimChannel::processDue()
{
    if (line_ != Line::Connected) return;
    // Several events can come due together; all with atMs up to now_ are taken in order.
    while (nextDigit_ < timeline_.digits.size() && timeline_.digits[nextDigit_].atMs <= now_)
        buffer_ += timeline_.digits[nextDigit_++].digits;
    if (timeline_.hangupMs && *timeline_.hangupMs <= now_) line_ = Line::HungUp;
}

// Moves now_ forward by durationMs, or without end when it is negative. It sleeps only until the
// next digit or hang-up, and stops early on a hang-up, on a buffered digit when stopOnDigit, or on
// abort.
SimChannel::Stop SimChannel::advance(int64_t durationMs, bool stopOnDigit)
{
    const int64_t end = durationMs < 0 ? kNever : now_ + durationMs;
    processDue();
    for (;;) {
        // A hang-up outranks a waiting digit, and both outrank reaching the end.
        if (line_ == Line::HungUp) return Stop::HungUp;
        // Digits already buffered count too, so an interruptible operation returns at once if keys
        // were pressed before it.
        if (stopOnDigit && !buffer_.isEmpty()) return Stop::Digit;
        if (now_ >= end) return Stop::Done;
        // The next stop is the earliest of the end, the next digit and the hang-up. Events count
        // only on a connected line.
        int64_t next = end;
        if (line_ == Line::Connected) {
            if (nextDigit_ < timeline_.digits.size()) next = std::min(next, timeline_.digits[nextDigit_].atMs);
            if (timeline_.hangupMs) next = std::min(next, *timeline_.hangupMs);
        }
        // The span runs from now to the next stop; kNever becomes -1, an endless nap.
        const Nap n = nap(next == kNever ? -1 : next - now_);
        if (n.aborted) {
            // On abort, the clock moves only by the time actually slept.
            now_ += n.sleptMs;
            return Stop::Aborted;
        }
        // A nap not stopped has slept its whole span, so the clock jumps to the next stop.
        now_ = next;
        if (now_ >= end) return Stop::Done;  // an event due just now falls to the next operation
        processDue();
    }
}

// Maps how advance stopped to a result and detail. Done takes doneDetail (such as "1200 ms"), and
// a digit interruption still counts as success.
int32_t SimChannel::stopResult(Stop stop, QString& detail, const QString& doneDetail)
{
    switch (stop) {
    case Stop::Done: detail = doneDetail; return R::Success;
    case Stop::Digit: detail = QStringLiteral("interrupted by a digit"); return R::Success;
    case Stop::HungUp: detail = QStringLiteral("caller hung up"); return R::HungUp;
    case Stop::Aborted: detail = QStringLiteral("aborted"); return R::EndPass;
    }
    // Reached only for a value outside the four listed.
    return R::Failed;
}

// Returns the line to idle, forgetting the call's timeline, forced results, unread digits and
// clock.
void SimChannel::drop()
{
    line_ = Line::Idle;
    timeline_ = {};
    callForce_.clear();
    nextDigit_ = 0;
    buffer_.clear();
    now_ = 0;  // without a call the clock counts from the drop
}

// Starts the call's own clock at 0 and applies the events due at once. For example, hangup_ms 0
// leaves the line HungUp straight away.
void SimChannel::connect(const CallTimeline& timeline)
{
    line_ = Line::Connected;
    timeline_ = timeline;
    nextDigit_ = 0;
    buffer_.clear();
    now_ = 0;
    processDue();
}

int32_t SimChannel::Answer()
{
    return run("Answer", QString(), [this](QString& detail) {
        switch (line_) {
        case Line::Idle: detail = QStringLiteral("no call"); return R::Failed;
        case Line::HungUp: detail = QStringLiteral("caller hung up"); return R::HungUp;
        case Line::Connected: return R::Success;
        case Line::Offered: break;
        }
        // Starts the offered call on the timeline WaitRing stored for it.
        connect(timeline_);
        // A caller whose hang-up is due at 0 ms is gone by the time the answer completes.
        if (line_ == Line::HungUp) {
            detail = QStringLiteral("caller hung up");
            return R::HungUp;
        }
        return R::Success;
    });
}

int32_t SimChannel::PlayFile(const QString& file, bool interruptible)
{
    // run calls the body before returning, so capturing the arguments by reference is enough.
    return run("PlayFile", quoted(file) + ", " + flag(interruptible), [&](QString& detail) {
        if (file.isEmpty()) return R::MissingParameter;
        if (line_ == Line::HungUp) {
            detail = QStringLiteral("caller hung up");
            return R::HungUp;
        }
        WaveInfo info;
        // Takes the length from the file's header; the reader explains a failure in detail.
        if (!readWaveInfo(file, info, &detail)) return R::Failed;
        // A play takes its file's duration of line time. An interruptible play stops at the first
        // digit and leaves it in buffer_ for ReceiveDTMF.
        return stopResult(advance(info.durationMs(), interruptible), detail,
                          QStringLiteral("%1 ms").arg(info.durationMs()));
    });
}

int32_t SimChannel::ReceiveDTMF(QString& digits, int maxLength, int endDigit, int timeOut, int timeOutFirstAdd)
{
    // An end digit in 1–127 is logged as a quoted character, e.g. 35 as '#'. Any other value is
    // logged as a number.
    const QString end =
        endDigit > 0 && endDigit < 128 ? "'" + QString(QChar(endDigit)) + "'" : QString::number(endDigit);
    const QString args = QStringLiteral("%1, %2, %3, %4").arg(maxLength).arg(end).arg(timeOut).arg(timeOutFirstAdd);
    return run("ReceiveDTMF", args, [&](QString& detail) {
        digits.clear();
        // With maxLength, endDigit and timeOut all 0, nothing would end the collection, so the
        // call is refused.
        if (maxLength < 0 || endDigit < 0 || endDigit > 127 || timeOut < 0 || timeOutFirstAdd < 0 ||
            (maxLength == 0 && endDigit == 0 && timeOut == 0))
            return R::BadParameter;
        if (line_ == Line::HungUp) {
            detail = QStringLiteral("caller hung up");
            return R::HungUp;
        }
        const QChar endChar(endDigit);
        auto collected = [&](const QString& why) {
            detail = QStringLiteral("digits %1, %2").arg(quoted(digits), why);
            return R::Success;
        };
        for (;;) {
            // Digits already buffered are used first. The end digit ends the call and is not kept.
            // For example, buffer "12#3" with end '#' gives "12", and "3" stays buffered.
            while (!buffer_.isEmpty()) {
                const QChar c = buffer_.front();
                buffer_.remove(0, 1);
                if (endDigit != 0 && c == endChar) return collected(QStringLiteral("end digit"));
                digits += c;
                if (maxLength > 0 && digits.size() >= maxLength) return collected(QStringLiteral("max length"));
            }
            // timeOut is in seconds and restarts after each batch of digits. The first wait adds
            // timeOutFirstAdd: with 5 and 3, the first wait is 8000 ms and later ones 5000 ms.
            // timeOut 0 waits without limit.
            const int64_t wait = timeOut == 0 ? -1 : int64_t(timeOut + (digits.isEmpty() ? timeOutFirstAdd : 0)) * 1000;
            const Stop stop = advance(wait, true);
            // A time-out is a success with the digits so far, which may be none.
            if (stop == Stop::Done) return collected(QStringLiteral("time-out"));
            // A hang-up or abort returns its own result, with the digits collected so far added to
            // the detail.
            if (stop != Stop::Digit) {
                const int32_t result = stopResult(stop, detail);
                detail += QStringLiteral(", digits %1").arg(quoted(digits));
                return result;
            }
        }
    });
}

int32_t SimChannel::EndPass()
{
    return run("EndPass", QString(), [this](QString&) {
        // Ends the pass with no call on the line and the clock back at 0.
        drop();
        return R::Success;
    });
}

int32_t SimChannel::BeginPass()
{
    return run("BeginPass", QString(), [](QString&) { return R::Success; });
}

// Does not go through run, which holds opMutex_ for the whole operation; that lets it interrupt a
// running operation. It sets the flag, wakes every nap, and logs with a clock of 0.
int32_t SimChannel::Abort()
{
    {
        std::lock_guard lock(abortMutex_);
        aborted_ = true;
        wake_.notify_all();
    }
    state_->append({address_, state_->name(address_), QStringLiteral("Abort"), QString(), R::Success, QString(), 0});
    return R::Success;
}

int32_t SimChannel::Speak(const QString& textOrFile, bool interruptible, bool supportXml, bool isFile)
{
    const QString args =
        quoted(textOrFile) + ", " + flag(interruptible) + ", " + flag(supportXml) + ", " + flag(isFile);
    return run("Speak", args, [&](QString& detail) {
        if (textOrFile.isEmpty()) return R::MissingParameter;
        if (line_ == Line::HungUp) {
            detail = QStringLiteral("caller hung up");
            return R::HungUp;
        }
        // With no speech engine in the scenario, Speak answers NoSpeechEngine, after the parameter
        // and hang-up checks.
        if (!state_->scenario.speechEngine) return R::NoSpeechEngine;
        QString text = textOrFile;
        // For a file, its UTF-8 text sets the length, and supportXml plays no part.
        if (isFile) {
            QFile file(textOrFile);
            if (!file.open(QIODevice::ReadOnly)) {
                detail = file.errorString();
                return R::Failed;
            }
            text = QString::fromUtf8(file.readAll());
        } else if (supportXml) {
            // Tags take no speech time. For example, "<b>hi</b>" counts 2 characters, 160 ms.
            static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
            text.remove(tag);
        }
        const int64_t ms = int64_t(text.size()) * kSpeechMsPerChar;
        return stopResult(advance(ms, interruptible), detail, QStringLiteral("%1 ms").arg(ms));
    });
}

int32_t SimChannel::RecordFile(const QString& file, bool interruptible, int maxLengthSeconds)
{
    return run("RecordFile", quoted(file) + ", " + flag(interruptible) + ", " + QString::number(maxLengthSeconds),
               [&](QString& detail) {
                   if (file.isEmpty()) return R::MissingParameter;
                   if (maxLengthSeconds < 0) return R::BadParameter;
                   if (line_ == Line::HungUp) {
                       detail = QStringLiteral("caller hung up");
                       return R::HungUp;
                   }
                   // The file is opened before any waiting; if it cannot be opened the result is
                   // Failed at once.
                   WaveWriter writer(file, WaveFormat::telephone());
                   if (!writer.open(&detail)) return R::Failed;
                   // A line that is not connected records silence.
                   const int tone = line_ == Line::Connected ? timeline_.recordToneHz : 0;
                   const int64_t start = now_;
                   // maxLengthSeconds 0 means no limit: only a hang-up, a digit when
                   // interruptible, or an abort ends it.
                   const Stop stop =
                       advance(maxLengthSeconds == 0 ? -1 : int64_t(maxLengthSeconds) * 1000, interruptible);
                   // The recorded length is how far the clock moved, including the part before an
                   // abort.
                   const int64_t ms = now_ - start;
                   // The recording is written even when a hang-up or abort ended it, so what was
                   // heard is kept.
                   const bool written = writeRecording(writer, ms, tone);
                   if (!writer.commit(&detail) || !written) {  // the commit says why a write failed
                       if (detail.isEmpty()) detail = QStringLiteral("cannot write %1").arg(file);
                       return R::Failed;
                   }
                   // The stop's detail is joined with the length, e.g. "caller hung up, 4200 ms".
                   const int32_t result = stopResult(stop, detail);
                   detail = detail.isEmpty() ? QStringLiteral("%1 ms").arg(ms)
                                             : QStringLiteral("%1, %2 ms").arg(detail, QString::number(ms));
                   return result;
               });
}

int32_t SimChannel::WaitRing(int ringCount, QString& caller, QString& called)
{
    // Drops any current call, then waits for the next scripted call to arrive and ring ringCount
    // times. Calls that give up sooner are passed over as missed.
    return run("WaitRing", QString::number(ringCount), [&](QString& detail) {
        caller.clear();
        called.clear();
        if (ringCount < 0) return R::BadParameter;
        drop();
        const int64_t ringMs = state_->scenario.ringMs;
        // A ring count of 0 is treated as 1.
        const int wanted = std::max(ringCount, 1);
        int missed = 0;
        for (;;) {
            std::optional<ScriptedCall> call = state_->takeCall(address_);
            // With no calls left, the wait never reaches Done, so only Abort or close ends it.
            if (!call) return stopResult(advance(-1, false), detail);  // no more calls: only Abort ends this
            // A call gives up when its ring count is below the wanted one. For example, wanted 3
            // and rings 2 means the call is missed after its two rings pass.
            const bool givesUp = call->rings && *call->rings < wanted;
            // A call with rings 0 still takes one ring of waiting.
            const int rings = givesUp ? std::max(*call->rings, 1) : wanted;
            // The wait is the arrival plus the rings after the first. For example, arrive 0, 3
            // rings and ring_ms 6000 give 12000 ms on a clock that drop reset to 0.
            const Stop stop = advance(call->arriveMs + int64_t(rings - 1) * ringMs, false);
            if (stop != Stop::Done) {
                const int32_t result = stopResult(stop, detail);
                return result;
            }
            if (givesUp) {
                ++missed;
                continue;
            }
            // The call is only offered: its timeline's clock starts when Answer connects it.
            line_ = Line::Offered;
            timeline_ = call->timeline;
            callForce_ = call->force;
            caller = call->caller;
            called = call->called;
            detail = QStringLiteral("caller %1, called %2").arg(quoted(caller), quoted(called));
            if (missed) detail += QStringLiteral(", %1 missed").arg(missed);
            return R::Success;
        }
    });
}

// Takes the address's next outcome and waits its after_ms, or timeOut seconds when that is sooner.
// It returns the outcome only if answered; otherwise it sets result and detail and returns
// nullopt.
std::optional<OutboundOutcome> SimChannel::awaitOutbound(int timeOut, QString& detail, int32_t& result)
{
    std::optional<OutboundOutcome> outcome = state_->takeOutbound(address_);
    if (!outcome) {
        detail = QStringLiteral("nobody to call");
        result = R::CallFailed;
        return std::nullopt;
    }
    // timeOut 0 means no limit.
    const int64_t limit = timeOut == 0 ? kNever : int64_t(timeOut) * 1000;
    // For example, after_ms 3000 with timeOut 2 waits 2000 ms and then answers CallFailed, "no
    // answer".
    const bool timesOut = outcome->afterMs > limit;
    const Stop stop = advance(timesOut ? limit : outcome->afterMs, false);
    if (stop != Stop::Done) {
        result = stopResult(stop, detail);
        return std::nullopt;
    }
    if (timesOut) {
        detail = QStringLiteral("no answer");
        result = R::CallFailed;
        return std::nullopt;
    }
    // A scripted non-zero result is returned after its delay, and the outcome counts as used.
    if (outcome->result != R::Success) {
        result = outcome->result;
        return std::nullopt;
    }
    return outcome;
}

int32_t SimChannel::MakeCall(const QString& number, int addressType, int timeOut)
{
    const QString args =
        QStringLiteral("%1, %2, %3").arg(quoted(number), QString::number(addressType), QString::number(timeOut));
    return run("MakeCall", args, [&](QString& detail) {
        if (number.isEmpty()) return R::MissingParameter;
        if (!validAddressType(addressType) || timeOut < 0) return R::BadParameter;
        // Drops any call first, so the line is idle while dialling and no hang-up can end the
        // wait.
        drop();
        int32_t result = R::Success;
        const std::optional<OutboundOutcome> outcome = awaitOutbound(timeOut, detail, result);
        if (!outcome) return result;
        // The far end's timeline runs from its answer.
        connect(outcome->timeline);
        return R::Success;
    });
}

int32_t SimChannel::Sleep(bool interruptible, int tenths)
{
    return run("Sleep", flag(interruptible) + ", " + QString::number(tenths), [&](QString& detail) {
        if (tenths < 0) return R::BadParameter;
        if (line_ == Line::HungUp) {
            detail = QStringLiteral("caller hung up");
            return R::HungUp;
        }
        // tenths 0 sleeps without end. For example, 25 sleeps 2500 ms.
        return stopResult(advance(tenths == 0 ? -1 : int64_t(tenths) * 100, interruptible), detail);
    });
}

int32_t SimChannel::SendDTMF(const QString& digits)
{
    return run("SendDTMF", quoted(digits), [&](QString& detail) {
        if (digits.isEmpty()) return R::MissingParameter;
        if (!std::all_of(digits.begin(), digits.end(), validDigit)) return R::BadParameter;
        if (line_ == Line::HungUp) {
            detail = QStringLiteral("caller hung up");
            return R::HungUp;
        }
        // Sending takes 100 ms per digit and cannot be interrupted by a digit.
        return stopResult(advance(int64_t(digits.size()) * kDigitSendMs, false), detail);
    });
}

int32_t SimChannel::GatewayCall(const QString& number, const QString& otherGateway, int addressType, int timeOut,
                                int32_t maxLength)
{
    const QString args = QStringLiteral("%1, %2, %3, %4, %5")
                             .arg(quoted(number), quoted(otherGateway), QString::number(addressType),
                                  QString::number(timeOut), QString::number(maxLength));
    return run("GatewayCall", args, [&](QString& detail) {
        if (number.isEmpty()) return R::MissingParameter;
        if (!validAddressType(addressType) || timeOut < 0 || maxLength < 0) return R::BadParameter;
        if (line_ == Line::HungUp) {
            detail = QStringLiteral("caller hung up");
            return R::HungUp;
        }
        // Needs another gateway's name or the gateway index the channel was opened with.
        if (otherGateway.isEmpty() && gateway_ < 0) {
            detail = QStringLiteral("no gateway");
            return R::Failed;
        }
        // The caller stays on the line (and may hang up) while the far end rings and talks.
        int32_t result = R::Success;
        // The wait runs on the caller's timeline, so the caller's own hang-up or an abort ends it
        // early.
        const std::optional<OutboundOutcome> outcome = awaitOutbound(timeOut, detail, result);
        if (!outcome) return result;
        // Talk lasts until the far end hangs up or maxLength seconds pass, whichever is first. For
        // example, hang-up 10000 ms with maxLength 5 talks 5000 ms and ends with "max length".
        int64_t talk = outcome->timeline.hangupMs.value_or(kNever);
        QString why = QStringLiteral("far end hung up");
        if (maxLength > 0 && int64_t(maxLength) * 1000 < talk) {
            talk = int64_t(maxLength) * 1000;
            why = QStringLiteral("max length");
        }
        return stopResult(advance(talk == kNever ? -1 : talk, false), detail, why);
    });
}

int32_t SimChannel::SetHookSwitch(int hookMode)
{
    return run("SetHookSwitch", QString::number(hookMode), [&](QString&) {
        // Only the three hook modes are accepted.
        if (!validHook(hookMode)) return R::BadParameter;
        hook_ = hookMode;
        return R::Success;
    });
}

// ---- SimDevice ----

SimDevice::SimDevice(Scenario scenario) : state_(std::make_shared<SimState>(std::move(scenario))) {}

SimDevice::~SimDevice()
{
    // A runner still blocked on a line must not wait for ever on a device that is gone.
    std::lock_guard lock(state_->mutex);
    // Each close wakes any operation blocked in a nap. Emptying the slot does not end a channel
    // object still held elsewhere.
    for (auto& channel : state_->open) {
        if (channel) channel->close();
        channel.reset();
    }
}

int32_t SimDevice::OpenChannel(int addressIndex, ChannelPtr& out, int gatewayIndex, int waveOut, int waveIn,
                               int hookValue, int transmitDtmf)
{
    // out is null on every failure.
    out.reset();
    const QString args = QStringLiteral("gateway=%1, waveOut=%2, waveIn=%3, hook=%4, transmitDtmf=%5")
                             .arg(gatewayIndex)
                             .arg(waveOut)
                             .arg(waveIn)
                             .arg(hookValue)
                             .arg(transmitDtmf);
    int32_t result = R::Success;
    QString detail;
    {
        std::lock_guard lock(state_->mutex);
        // The checks and the slot update share one lock, so two opens of one address cannot both
        // succeed.
        if (!state_->validAddress(addressIndex) || (gatewayIndex != -1 && !state_->validAddress(gatewayIndex)) ||
            !validHook(hookValue)) {
            result = R::BadParameter;
        } else if (state_->open[addressIndex]) {
            result = R::Failed;
            detail = QStringLiteral("already open");
        } else {
            auto channel = std::make_shared<SimChannel>(state_, addressIndex, gatewayIndex, waveOut, waveIn, hookValue,
                                                        transmitDtmf);
            state_->open[addressIndex] = channel;
            out = channel;
        }
    }
    // Logged after the lock is released, since append takes the same mutex.
    state_->append({addressIndex, state_->name(addressIndex), QStringLiteral("OpenChannel"), args, result, detail, 0});
    return result;
}

int32_t SimDevice::CloseChannel(int addressIndex, ChannelPtr channel)
{
    int32_t result = R::Success;
    QString detail;
    {
        std::lock_guard lock(state_->mutex);
        if (!channel) {
            result = R::Failed;
            detail = QStringLiteral("no channel");
        } else if (!state_->validAddress(addressIndex) || state_->open[addressIndex] != channel) {
            result = R::BadParameter;
            detail = QStringLiteral("not this address's open channel");
        } else {
            // close wakes a waiting operation. A holder of the channel then gets Failed, "channel
            // closed", from each operation.
            state_->open[addressIndex]->close();
            state_->open[addressIndex].reset();
        }
    }
    state_->append(
        {addressIndex, state_->name(addressIndex), QStringLiteral("CloseChannel"), QString(), result, detail, 0});
    return result;
}

int32_t SimDevice::GetAddressName(int index, QString& name)
{
    name.clear();
    if (!state_->validAddress(index)) return R::BadParameter;
    name = state_->scenario.addresses[index].name;
    return R::Success;
}

int32_t SimDevice::GetAddressCount(int& count)
{
    count = int(state_->scenario.addresses.size());
    return R::Success;
}

int32_t SimDevice::GetGatewayAddress(int& index)
{
    // May be -1 when the scenario names no gateway.
    index = state_->scenario.gateway;
    return R::Success;
}

// Reads the reason from the result and the current slots. Failed with the address still open reads
// "already open".
QString SimDevice::OpenFailureText(int addressIndex, int32_t result)
{
    if (result == R::BadParameter) return QStringLiteral("bad parameter");
    std::lock_guard lock(state_->mutex);
    if (result == R::Failed && state_->validAddress(addressIndex) && state_->open[addressIndex])
        return QStringLiteral("already open");
    return QStringLiteral("OpenChannel = %1").arg(result);
}

const Scenario& SimDevice::scenario() const
{
    return state_->scenario;
}
double SimDevice::speed() const
{
    return state_->speed.load();
}
void SimDevice::setSpeed(double speed)
{
    state_->speed.store(speed);
}

std::vector<SimLogEntry> SimDevice::log() const
{
    std::lock_guard lock(state_->mutex);
    // A copy made under the lock, safe to read while channels go on logging.
    return state_->log;
}

QStringList SimDevice::logText() const
{
    QStringList lines;
    // The entries are copied first and formatted outside the lock.
    for (const SimLogEntry& entry : log()) lines << entry.text();
    return lines;
}

void SimDevice::setKeepLog(bool keep)
{
    std::lock_guard lock(state_->mutex);
    // Turning it off keeps the entries already stored; only new ones are no longer kept.
    state_->keepLog = keep;
}

void SimDevice::setLogCallback(std::function<void(const SimLogEntry&)> callback)
{
    std::lock_guard lock(state_->mutex);
    state_->callback = std::move(callback);
}
