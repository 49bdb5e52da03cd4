// The scenario file reader: strict JSON keys (unknown and repeated keys are errors), value checks
// and the default four-line scenario.
#include "scenario.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Where a value stands, named as the errors name it ("scenario.addresses[1].calls[0]"). The text is
// made only for an error: a large scenario holds hundreds of thousands of places.
struct Place {
    // The enclosing place, or null at the top. It is held by pointer, so it must outlive this
    // place.
    const Place* parent = nullptr;
    QLatin1StringView key;  // after the parent's place and a dot; the whole name at the top
    qsizetype index = -1;   // "[index]" after the key when not negative

    // Builds the name by walking up the parents. For example, key "calls" with index 0 under
    // "scenario.addresses[1]" gives "scenario.addresses[1].calls[0]".
    QString text() const
    {
        QString out = parent ? parent->text() + QLatin1Char('.') + key : QString(key);
        return index >= 0 ? QStringLiteral("%1[%2]").arg(out).arg(index) : out;
    }
};

// Reads one JSON object, remembering where it is for the error text and which keys were used.
class Reader {
public:
    // error is dereferenced and kept as a reference, so it must be non-null and outlive the
    // reader. Every reader built during one parse writes into the same string.
    Reader(const QJsonObject& object, const Place& place, QString* error)
        : object_(object), place_(place), error_(*error)
    {
    }

    bool fail(const QString& key, const QString& why)
    {
        // Only the first error is kept. Later calls still return false but leave the text, so the
        // message names the earliest problem found. An empty key names the place alone.
        if (error_.isEmpty())
            error_ = QStringLiteral("%1%2: %3").arg(place_.text(), key.isEmpty() ? QString() : "." + key, why);
        return false;
    }

    // Returns the key's value and marks the key as read. An absent key gives an undefined value,
    // which each typed reader below treats as "keep the default".
    QJsonValue take(const QString& key)
    {
        QJsonValue v = object_.value(key);
        // A key is counted once even if it is read twice, and only when the object holds it. So
        // found_ counts the distinct present keys that were read, and finish can compare it with
        // the object's size.
        if (!used_.contains(key)) {
            used_.append(key);
            if (!v.isUndefined()) ++found_;
        }
        return v;
    }

    bool number(const QString& key, double& out, double min, double max)
    {
        QJsonValue v = take(key);
        // Absent key: out keeps the value it came in with, which is the field's default.
        if (v.isUndefined()) return true;
        // Rejects a value of any other JSON type, and any number that is not finite.
        if (!v.isDouble() || !std::isfinite(v.toDouble())) return fail(key, QStringLiteral("a number is expected"));
        // Both bounds are inclusive: min and max themselves are accepted.
        if (v.toDouble() < min || v.toDouble() > max) return fail(key, QStringLiteral("out of range"));
        out = v.toDouble();
        return true;
    }

    template <typename Int> bool integer(const QString& key, Int& out, double min, double max)
    {
        // Starts from out's current value because number leaves d untouched for an absent key. The
        // cast back then restores the same default.
        double d = double(out);
        if (!number(key, d, min, max)) return false;
        // A fractional value passes number but fails here. For example, 1.5 is refused, while 2.0
        // becomes 2.
        if (d != std::floor(d)) return fail(key, QStringLiteral("a whole number is expected"));
        // Every call in this file passes a range that fits its Int type, from int32_t results to
        // int64_t milliseconds capped at kMaxMs, so this cast stays within range.
        out = Int(d);
        return true;
    }

    template <typename Int> bool optionalInteger(const QString& key, std::optional<Int>& out, double min, double max)
    {
        // Peeks without take so that an explicit null can be told apart before integer would
        // refuse it as not a number.
        QJsonValue v = object_.value(key);
        if (v.isNull() || v.isUndefined()) {
            // Still marks the key as read, so an explicit null is not reported as an unknown key
            // by finish.
            take(key);
            out.reset();
            return true;
        }
        // The zero start is never kept: the key is present and not null, so integer either writes
        // it or fails.
        Int value{};
        if (!integer(key, value, min, max)) return false;
        out = value;
        return true;
    }

    bool string(const QString& key, QString& out)
    {
        QJsonValue v = take(key);
        if (v.isUndefined()) return true;
        if (!v.isString()) return fail(key, QStringLiteral("a string is expected"));
        out = v.toString();
        return true;
    }

    bool boolean(const QString& key, bool& out)
    {
        QJsonValue v = take(key);
        if (v.isUndefined()) return true;
        if (!v.isBool()) return fail(key, QStringLiteral("true or false is expected"));
        out = v.toBool();
        return true;
    }

    bool array(const QString& key, QJsonArray& out)
    {
        QJsonValue v = take(key);
        if (v.isUndefined()) return true;
        if (!v.isArray()) return fail(key, QStringLiteral("a list is expected"));
        out = v.toArray();
        return true;
    }

    bool object(const QString& key, QJsonObject& out)
    {
        QJsonValue v = take(key);
        if (v.isUndefined()) return true;
        if (!v.isObject()) return fail(key, QStringLiteral("an object is expected"));
        out = v.toObject();
        return true;
    }

    // Every key must have been read.
    bool finish()
    {
        // Fast path: if as many distinct keys were read as the object holds, no key can be
        // unknown. For example, 3 read and 3 held returns true at once.
        if (found_ == object_.size()) return true;
        // Otherwise the first key, in the order keys() lists them, that was never read is reported
        // as unknown.
        for (const QString& key : object_.keys())
            if (!used_.contains(key)) return fail(key, QStringLiteral("unknown key"));
        return true;
    }

    const Place& place() const { return place_; }

private:
    QJsonObject object_;
    // Both place_ and error_ are references: the Place and the error string must outlive the
    // reader.
    const Place& place_;
    QString& error_;
    // Looked up by linear search. Up to eight names are held without a heap allocation.
    QVarLengthArray<QString, 8> used_;  // an object has few keys
    qsizetype found_ = 0;               // how many of the keys read the object holds
};

// The cap for every millisecond field of the file. A sum of a few such times, as the device forms
// them, stays far inside int64_t.
constexpr double kMaxMs = kEndlessWaitMs;  // far enough to mean "later"

// The first key that an object of the JSON text (already found to be valid) holds twice, named
// as the reader names places ("scenario.addresses[1].name"); empty when there is none. The
// document object keeps one of the two without a word, so the text itself is read.
QString duplicateKey(const QByteArray& json)
{
    // One frame per open brace or bracket. It records whether the container is an object, the keys
    // seen in it, or the list index.
    struct Frame {
        bool object = false;
        std::vector<QByteArray> keys;  // in an object: its keys so far as UTF-8, the last one being read
        QSet<QByteArray> many;         // the same keys, once an object has more than a few
        qsizetype index = 0;           // in a list: the index of the value being read
    };
    // Frames are kept when their value ends, so that the next value at that depth reuses them.
    std::vector<Frame> stack;
    // The number of containers open at the current byte. The stack may hold more frames than this,
    // left over from finished siblings.
    size_t depth = 0;
    // Names the place from the outermost frame down to frame frames-1. An object adds "." and its
    // last key read, a list adds "[index]". For example, {"addresses":[x, {... gives
    // "scenario.addresses[1]".
    auto place = [&](size_t frames) {
        QString out = QStringLiteral("scenario");
        for (size_t d = 0; d < frames; ++d) {
            const Frame& f = stack[d];
            out += f.object ? QLatin1Char('.') + QString::fromUtf8(f.keys.empty() ? QByteArray() : f.keys.back())
                            : QStringLiteral("[%1]").arg(f.index);
        }
        return out;
    };
    const char* text = json.constData();
    const qsizetype n = json.size();
    // True right after '{' or after a ',' inside an object. Only then is the next string a key
    // rather than a value.
    bool expectKey = false;
    for (qsizetype i = 0; i < n;) {
        const char c = text[i];
        // Reuses a kept frame at this depth, clearing it so the keys of an earlier sibling object
        // are not counted against this one.
        if (c == '{' || c == '[') {
            if (depth == stack.size()) stack.emplace_back();
            Frame& frame = stack[depth++];
            frame.object = c == '{';
            frame.keys.clear();
            frame.many.clear();
            frame.index = 0;
            expectKey = c == '{';
            ++i;
        } else if (c == '}' || c == ']') {
            if (depth > 0) --depth;
            // After a closing bracket comes a comma or another close, never a key.
            expectKey = false;
            ++i;
        } else if (c == ',') {
            if (depth > 0) {
                // In an object, a comma means a key comes next. In a list, it moves to the next
                // element's index, which place() reports.
                if (stack[depth - 1].object)
                    expectKey = true;
                else
                    ++stack[depth - 1].index;
            }
            ++i;
        } else if (c == '"') {
            // Scans to the closing quote, stepping over the character after each backslash so an
            // escaped quote does not end the string.
            const qsizetype start = i++;
            bool plain = true;  // no escape and nothing beyond ASCII: the bytes are the key
            while (i < n && text[i] != '"') {
                if (text[i] == '\\') {
                    plain = false;
                    ++i;
                } else if (static_cast<unsigned char>(text[i]) >= 0x80) {
                    plain = false;
                }
                ++i;
            }
            // Steps past the closing quote. The token is now text[start, i), quotes included.
            ++i;
            // Strings that are values, or that appear outside any object, are skipped: only keys
            // are compared.
            if (!expectKey || depth == 0 || !stack[depth - 1].object) continue;
            QByteArray key;
            if (plain) {
                // Uses the bytes between the quotes without copying them. json outlives every key
                // held in the frames, which live only for this call.
                key = QByteArray::fromRawData(text + start + 1, i - start - 2);
            } else {
                const QByteArray token = json.mid(start, i - start);
                key = QJsonDocument::fromJson("[" + token + "]").array().at(0).toString().toUtf8();
            }
            Frame& f = stack[depth - 1];
            // Up to 16 keys are searched linearly in the vector. At the 16th, a set is built from
            // them and then grows with each new key, so large objects stay fast.
            constexpr size_t kFew = 16;
            const bool twice = f.keys.size() < kFew ? std::find(f.keys.begin(), f.keys.end(), key) != f.keys.end()
                                                    : f.many.contains(key);
            // Names the repeated key under its object. For example, a second "name" in the second
            // address gives "scenario.addresses[1].name".
            if (twice) return place(depth - 1) + QLatin1Char('.') + QString::fromUtf8(key);
            f.keys.push_back(key);
            if (f.keys.size() == kFew)
                f.many = QSet<QByteArray>(f.keys.begin(), f.keys.end());
            else if (f.keys.size() > kFew)
                f.many.insert(key);
            expectKey = false;
        } else {
            ++i;  // blanks, colons, numbers, true, false, null
        }
    }
    // Empty: no object in the text holds a key twice.
    return {};
}

bool validDigits(const QString& digits)
{
    // An empty string passes here, so the caller checks for emptiness separately.
    return std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D');
    });
}

// Reads the optional "force" object under parent. Each key must be a forcible operation, and its
// value a 32-bit whole number. An absent "force" leaves force unchanged.
bool readForce(Reader& parent, ForcedResults& force, QString* error)
{
    QJsonObject object;
    if (!parent.object(QStringLiteral("force"), object)) return false;
    // The nested place points at parent's place, which lives as long as parent. Errors then read,
    // for example, "scenario.addresses[0].force.Speak: out of range".
    const Place place{&parent.place(), QLatin1StringView("force")};
    Reader r(object, place, error);
    // Reads every key the object holds, so finish only confirms that none was left.
    for (const QString& key : object.keys()) {
        if (!Scenario::forcibleOperations().contains(key))
            return r.fail(key, QStringLiteral("not an operation that can be forced"));
        int32_t result = 0;
        // The full int32_t range: any result code may be forced.
        if (!r.integer(key, result, -2147483648.0, 2147483647.0)) return false;
        force[key] = result;
    }
    return r.finish();
}

// Reads "digits", "hangup_ms" and "record_tone_hz" from r's own object, which is a call or an
// outbound outcome. The caller's finish then checks for keys left over.
bool readTimeline(Reader& r, CallTimeline& timeline, QString* error)
{
    QJsonArray digits;
    if (!r.array(QStringLiteral("digits"), digits) ||
        !r.optionalInteger(QStringLiteral("hangup_ms"), timeline.hangupMs, 0, kMaxMs) ||
        !r.integer(QStringLiteral("record_tone_hz"), timeline.recordToneHz, 0, 3999))
        return false;
    // Each entry must be an object with non-empty digits. An absent at_ms means 0 ms after answer.
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const Place place{&r.place(), QLatin1StringView("digits"), i};
        const QJsonValue value = digits.at(i);
        if (!value.isObject()) {
            *error = place.text() + ": an object is expected";
            return false;
        }
        Reader d(value.toObject(), place, error);
        DigitEvent event;
        if (!d.integer(QStringLiteral("at_ms"), event.atMs, 0, kMaxMs) ||
            !d.string(QStringLiteral("digits"), event.digits))
            return false;
        if (event.digits.isEmpty() || !validDigits(event.digits))
            return d.fail(QStringLiteral("digits"), QStringLiteral("digits are 0-9, *, # and A-D"));
        if (!d.finish()) return false;
        timeline.digits.push_back(event);
    }
    // Sorts by time so events may be listed in any order. The sort is stable, so two entries at
    // the same ms keep their file order; "1" then "2" at 1500 ms stays "12".
    std::stable_sort(timeline.digits.begin(), timeline.digits.end(),
                     [](const DigitEvent& a, const DigitEvent& b) { return a.atMs < b.atMs; });
    return true;
}

bool readCall(const QJsonValue& value, const Place& place, ScriptedCall& call, QString* error)
{
    if (!value.isObject()) {
        *error = place.text() + ": an object is expected";
        return false;
    }
    Reader r(value.toObject(), place, error);
    // The && chain stops at the first failing read, whose text error already holds. finish runs
    // only after every known key was taken.
    return r.string(QStringLiteral("caller"), call.caller) && r.string(QStringLiteral("called"), call.called) &&
           r.integer(QStringLiteral("arrive_ms"), call.arriveMs, 0, kMaxMs) &&
           r.optionalInteger(QStringLiteral("rings"), call.rings, 0, 32767) && readTimeline(r, call.timeline, error) &&
           readForce(r, call.force, error) && r.finish();
}

bool readOutbound(const QJsonValue& value, const Place& place, OutboundOutcome& outcome, QString* error)
{
    if (!value.isObject()) {
        *error = place.text() + ": an object is expected";
        return false;
    }
    Reader r(value.toObject(), place, error);
    // A result of 0 means the far end answers; any other value is returned after after_ms.
    return r.integer(QStringLiteral("result"), outcome.result, -2147483648.0, 2147483647.0) &&
           r.integer(QStringLiteral("after_ms"), outcome.afterMs, 0, kMaxMs) &&
           readTimeline(r, outcome.timeline, error) && r.finish();
}

bool readAddress(const QJsonValue& value, const Place& place, ScriptedAddress& address, QString* error)
{
    // A plain string is a line with only a name: no forced results, calls or outbound outcomes.
    if (value.isString()) {
        address.name = value.toString();
        return true;
    }
    if (!value.isObject()) {
        *error = place.text() + ": a name or an object is expected";
        return false;
    }
    Reader r(value.toObject(), place, error);
    QJsonArray calls, outbound;
    if (!r.string(QStringLiteral("name"), address.name) || !readForce(r, address.force, error) ||
        !r.array(QStringLiteral("calls"), calls) || !r.array(QStringLiteral("outbound"), outbound))
        return false;
    // The address's place is passed down, so the call at index i is named "…calls[i]".
    address.calls.reserve(size_t(calls.size()));
    for (qsizetype i = 0; i < calls.size(); ++i) {
        ScriptedCall call;
        if (!readCall(calls.at(i), {&place, QLatin1StringView("calls"), i}, call, error)) return false;
        address.calls.push_back(std::move(call));
    }
    address.outbound.reserve(size_t(outbound.size()));
    for (qsizetype i = 0; i < outbound.size(); ++i) {
        OutboundOutcome outcome;
        if (!readOutbound(outbound.at(i), {&place, QLatin1StringView("outbound"), i}, outcome, error)) return false;
        address.outbound.push_back(std::move(outcome));
    }
    return r.finish();
}

}  // namespace

bool usableSpeed(double speed)
{
    // Speed 0 means no waiting. Otherwise a 1 ms wait takes 1/speed real ms, which must not pass
    // kEndlessWaitMs. For example, speed 1e-12 passes, while 1e-13 would make every millisecond
    // endless.
    return std::isfinite(speed) && (speed == 0 || speed >= 1 / kEndlessWaitMs);
}

Scenario Scenario::defaultScenario()
{
    Scenario s;
    // Each entry is a name followed by empty force, calls and outbound.
    for (int i = 1; i <= 4; ++i) s.addresses.push_back({QStringLiteral("Line %1").arg(i), {}, {}, {}});
    return s;
}

const QStringList& Scenario::forcibleOperations()
{
    // Built once on first use and shared by every caller.
    static const QStringList names{"Answer",   "PlayFile", "ReceiveDTMF", "Speak",       "RecordFile",   "WaitRing",
                                   "MakeCall", "Sleep",    "SendDTMF",    "GatewayCall", "SetHookSwitch"};
    return names;
}

bool parseScenario(const QByteArray& json, Scenario& scenario, QString* error)
{
    // error must be non-null: it is cleared here and written on every failure.
    error->clear();
    QJsonParseError parseError;
    QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull()) {
        *error = QStringLiteral("scenario: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return false;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("scenario: an object is expected");
        return false;
    }
    // Checked only after the text is known to be valid JSON, which duplicateKey relies on. The
    // parsed document keeps one of the two values silently, so only the text can show a repeat.
    if (const QString twice = duplicateKey(json); !twice.isEmpty()) {
        *error = twice + QStringLiteral(": duplicate key");
        return false;
    }
    // The result is built in s and moved out only at the end, so scenario stays unchanged on any
    // failure.
    Scenario s;
    const Place top{nullptr, QLatin1StringView("scenario")};
    Reader r(doc.object(), top, error);
    QJsonArray addresses;
    // Speed is capped only at 1e300. The device treats any speed from 1e6 upward as not waiting at
    // all.
    if (!r.number(QStringLiteral("speed"), s.speed, 0, 1e300) ||
        !r.boolean(QStringLiteral("speech_engine"), s.speechEngine) ||
        !r.integer(QStringLiteral("ring_ms"), s.ringMs, 0, kMaxMs) ||
        !r.integer(QStringLiteral("gateway"), s.gateway, -1, 1e6) || !r.array(QStringLiteral("addresses"), addresses))
        return false;
    if (!usableSpeed(s.speed))
        return r.fail(QStringLiteral("speed"),
                      QStringLiteral("out of range: so slow that every wait would be endless"));
    s.addresses.reserve(size_t(addresses.size()));
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        ScriptedAddress address;
        if (!readAddress(addresses.at(i), {&top, QLatin1StringView("addresses"), i}, address, error)) return false;
        s.addresses.push_back(std::move(address));
    }
    // Runs after the addresses are read, so every top-level key has been taken.
    if (!r.finish()) return false;
    // Needs the address count, so it comes last. -1 passes; with two addresses, gateway 2 is
    // refused.
    if (s.gateway >= int(s.addresses.size()))
        return r.fail(QStringLiteral("gateway"), QStringLiteral("no address has this index"));
    scenario = std::move(s);
    return true;
}

bool loadScenario(const QString& path, Scenario& scenario, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open scenario %1: %2").arg(path, file.errorString());
        return false;
    }
    if (!parseScenario(file.readAll(), scenario, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}
