// Line and voice statements: what each DoIt gives the channel and what it makes of the answer,
// first against a scripted fake channel (every status, every operand form), then against the
// simulated device (hang-ups, digits, recordings), and the example call flow end to end.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "engine/device.h"
#include "engine/flow.h"
#include "engine/flowfile.h"
#include "engine/runner.h"
#include "engine/statement.h"
#include "engine/statements/declarations.h"
#include "engine/statements/line.h"
#include "engine/statements/voice.h"
#include "engine/texts.h"
#include "devices/sim/scenario.h"
#include "devices/sim/simdevice.h"
#include "platform/wave.h"
#include "support/printers.h"
#include "support/valueprinter.h"

namespace {

// Tests the line and voice statements by building each one through ClassRegistry with properties
// set from stored forms and links resolved, then running DoIt on an ExecContext that holds a
// channel and the flow. Each run's code, result name, error text, channel call log and flow
// variables are compared with what is expected. FakeChannel logs every call and answers a status
// that is set beforehand, so table rows can check exact arguments and how each status maps to an
// outcome. OnSimLine runs the same statements on a SimDevice line driven by a JSON scenario,
// covering hang-ups, aborts, digits and recordings. The last group rebuilds the example prompts as
// generated tones, checks that the example flow writes back byte for byte, and runs that flow
// against its scenario, comparing the device log pass by pass.
QString q(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}
// Renders a bool as 1 or 0, so a logged call reads like PlayFile("x", 1) and can be compared as
// plain text.
QString flag(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// A channel that logs every call with its arguments and answers the status set for the
// operation (0 when none is set). Its out values are fixed: caller 5550100, called 8000,
// digits 12.
class FakeChannel : public IIVRAddress {
public:
    int32_t Answer() override { return answer("Answer", {}); }
    int32_t PlayFile(const QString& file, bool interruptible) override
    {
        return answer("PlayFile", {q(file), flag(interruptible)});
    }
    // The digits buffer is logged as the statement passed it in, before it is overwritten. This
    // lets rows see the prefilled value, a single space in every row here.
    int32_t ReceiveDTMF(QString& digits, int maxLength, int endDigit, int timeOut, int timeOutFirstAdd) override
    {
        const int32_t s = answer("ReceiveDTMF", {q(digits), QString::number(maxLength), QString::number(endDigit),
                                                 QString::number(timeOut), QString::number(timeOutFirstAdd)});
        // The digits are set after the status is chosen, so failed and hung-up calls still hand
        // back 12. The hang-up row relies on this to show that the collected digits are kept.
        digits = QStringLiteral("12");
        return s;
    }
    int32_t EndPass() override { return answer("EndPass", {}); }
    int32_t BeginPass() override { return answer("BeginPass", {}); }
    int32_t Abort() override { return answer("Abort", {}); }
    // All three flags are logged, so the speech rows can check the markup and file handling
    // separately from the text.
    int32_t Speak(const QString& textOrFile, bool interruptible, bool supportXml, bool isFile) override
    {
        return answer("Speak", {q(textOrFile), flag(interruptible), flag(supportXml), flag(isFile)});
    }
    int32_t RecordFile(const QString& file, bool interruptible, int maxLengthSeconds) override
    {
        return answer("RecordFile", {q(file), flag(interruptible), QString::number(maxLengthSeconds)});
    }
    // Caller and called are filled whatever status is set. The failed-ring row uses this to check
    // that the numbers are still stored when the ring fails.
    int32_t WaitRing(int ringCount, QString& caller, QString& called) override
    {
        const int32_t s = answer("WaitRing", {QString::number(ringCount)});
        caller = QStringLiteral("5550100");
        called = QStringLiteral("8000");
        return s;
    }
    int32_t MakeCall(const QString& number, int addressType, int timeOut) override
    {
        return answer("MakeCall", {q(number), QString::number(addressType), QString::number(timeOut)});
    }
    int32_t Sleep(bool interruptible, int tenths) override
    {
        return answer("Sleep", {flag(interruptible), QString::number(tenths)});
    }
    int32_t SendDTMF(const QString& digits) override { return answer("SendDTMF", {q(digits)}); }
    // Both numbers are logged quoted, so an empty otherGateway shows as "" in the expected log.
    int32_t GatewayCall(const QString& number, const QString& otherGateway, int addressType, int timeOut,
                        int32_t maxLength) override
    {
        return answer("GatewayCall", {q(number), q(otherGateway), QString::number(addressType),
                                      QString::number(timeOut), QString::number(maxLength)});
    }
    int32_t SetHookSwitch(int hookMode) override { return answer("SetHookSwitch", {QString::number(hookMode)}); }

    int32_t status = 0;  // what every operation answers
    // One entry per call, in call order, written as name(args) with the args joined by comma and
    // space. The table clears it before each row.
    QStringList log;

private:
    // Every override goes through here, so the log order matches the call order. The status that
    // was set is returned unchanged, including values outside the known range such as INT32_MIN.
    int32_t answer(const char* name, const QStringList& args)
    {
        log << QString::fromLatin1(name) + QLatin1Char('(') + args.join(QStringLiteral(", ")) + QLatin1Char(')');
        return status;
    }
};

using Props = std::vector<std::pair<const char*, Value>>;
using Vars = std::vector<std::pair<const char*, Value>>;

// What one DoIt call hands back. code holds -1 until run stores DoIt's return; result is the
// outcome name and error the text.
struct Outcome {
    int code = -1;
    QString result;
    QString error;
};

// A flow in /flows with the variables A, B and D (holding "old"), N (42) and E (empty).
class LineVoice : public ::testing::Test {
protected:
    // The flow's file name sets the folder that relative sound names resolve against, which is why
    // bare names in the play rows become /flows/... paths. A, B and D hold text, N a number and E
    // nothing, so a row can tell an untouched variable from one that was written.
    void SetUp() override
    {
        flow.FileName = QStringLiteral("/flows/main.svx");
        for (const char* name : {"A", "B", "D"}) variable(name, Value("old"));
        variable("N", Value(42));
        variable("E", Value());
    }

    // The initial value goes into the link constant, and ResetValue copies it into the variable,
    // so resetVariables can later restore it. The flow receives only the raw pointer; the fixture
    // owns the object through variables.
    IVRVariant* variable(const char* name, const Value& value)
    {
        auto v = std::make_unique<IVRVariant>(&flow);
        v->Name = QString::fromLatin1(name);
        v->link.constant = value;
        v->ResetValue();
        flow.AddVariant(v.get());
        variables.push_back(std::move(v));
        return variables.back().get();
    }
    // Puts every variable back to its SetUp value, so one table row cannot leak a stored number
    // into the next.
    void resetVariables()
    {
        for (const auto& v : variables) v->ResetValue();
    }
    // Linear search by name. An unknown name records a failure and yields an empty Value instead
    // of stopping the test.
    Value valueOf(const char* name) const
    {
        for (const auto& v : variables)
            if (v->Name == QLatin1String(name)) return v->value();
        ADD_FAILURE() << "no variable " << name;
        return {};
    }
    // Every variable but those listed still holds its value from SetUp.
    void expectVariables(const Vars& changed) const
    {
        // Mirrors the values SetUp gives. If the two drift apart, every row reports a changed
        // variable.
        const std::map<QString, Value> initial = {
            {"A", Value("old")}, {"B", Value("old")}, {"D", Value("old")}, {"N", Value(42)}, {"E", Value()}};
        for (const auto& [name, value] : initial) {
            Value expected = value;
            // A name listed in changed overrides the initial expectation. Names that SetUp did not
            // create are never checked.
            for (const auto& [n, v] : changed)
                if (name == QLatin1String(n)) expected = v;
            EXPECT_EQ(valueOf(name.toLatin1().constData()), expected) << "variable " << name.toStdString();
        }
    }

    // A statement as the flow file reader makes it: properties set from their stored forms,
    // then the links resolved.
    TIVRBase& make(const char* className, const Props& props)
    {
        // The registry supplies the property descriptors, which set each value the way the flow
        // file reader would from its stored form. A quoted string such as "hello.wav" is a
        // constant; a bare name such as A refers to a variable.
        const ClassInfo* info = ClassRegistry::find(className);
        EXPECT_NE(info, nullptr) << className;
        std::unique_ptr<TIVRBase> s(ClassRegistry::create(className, &flow));
        for (const auto& [name, value] : props) {
            const PropertyDesc* d = info->findProperty(name);
            EXPECT_NE(d, nullptr) << className << "." << name;
            // A property the class does not know is skipped after its failure is recorded, so the
            // remaining properties still apply.
            if (d) d->set(*s, value);
        }
        // BuildLink runs once, after all properties are set, just as after reading a flow file. It
        // turns the stored forms into links to variables or constants.
        s->BuildLink();
        // The vector holds unique_ptr, so the returned reference stays valid as later statements
        // are added.
        statements.push_back(std::move(s));
        return *statements.back();
    }

    Outcome run(TIVRBase& s, ChannelPtr channel)
    {
        // A fresh context for each run. The channel is moved in, which is nullptr in the
        // no-channel test, and the flow gives the statement its variables and its folder.
        ExecContext ctx;
        ctx.channel = std::move(channel);
        ctx.flow = &flow;
        Outcome o;
        // DoIt returns the code and fills result and error through the references.
        o.code = s.DoIt(ctx, o.result, o.error);
        return o;
    }

    // Declared before variables and statements, so it is destroyed after both of them.
    TIVRFlow flow{nullptr, QString(), true};
    std::vector<std::unique_ptr<IVRVariant>> variables;
    std::vector<std::unique_ptr<TIVRBase>> statements;  // after the variables: freed first
    // Shared, so a run can hand it to ExecContext while the test keeps reading its log and setting
    // its status.
    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
};

// One statement against the fake channel.
struct Row {
    const char* what;
    const char* className;
    Props props;
    int32_t status;  // the channel's answer
    // The expected DoIt return. Statuses 0 to 4 pass through as the code; 5 to 9 and every unknown
    // status give 1.
    int code;
    // The expected outcome name, one of the k constants below.
    const char* result;
    // The expected error text. It is empty for success, hang-up and abort, and otherwise the
    // status text or the operand check's message.
    QString error;
    QStringList log;  // empty: the channel is not called
    Vars changed;     // variables that change
};

// The outcome names compared with Outcome::result. Abort (status 4) also gives returnFAILED, but
// with no error text.
const char* const kSuccess = "returnSUCCESS";
const char* const kFailed = "returnFAILED";
const char* const kHangUp = "returnHANGUP";
const char* const kCallFailed = "returnCALLFAILED";

class LineVoiceTable : public LineVoice {
protected:
    // Each row reuses the fixture: the variables are restored, the log is cleared and the status
    // is set, then a new statement is made and run. The rows are therefore independent, although
    // their statements stay in the fixture until it ends.
    void check(const std::vector<Row>& rows)
    {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            resetVariables();
            channel->log.clear();
            channel->status = r.status;
            TIVRBase& s = make(r.className, r.props);
            const Outcome o = run(s, channel);
            EXPECT_EQ(o.code, r.code);
            EXPECT_EQ(o.result, QLatin1String(r.result));
            EXPECT_EQ(o.error, r.error);
            // The logs are compared as one joined string, so a mismatch prints both call sequences
            // in full.
            EXPECT_EQ(channel->log.join(" | ").toStdString(), r.log.join(" | ").toStdString());
            expectVariables(r.changed);
        }
    }
};

// End digits are stored as the character's code, e.g. '#' as 35 and '*' as 42, which is how they
// appear in the logged ReceiveDTMF call.
Value ch(char c)
{
    return Value(int32_t(c));
}

TEST_F(LineVoiceTable, LineStatements)
{
    // Rows with an empty log show that a missing, empty or invalid operand fails with code 1
    // before the channel is called. The rows also pin the translations: CalledType 2 reaches
    // MakeCall as 16, CalledType 1 reaches GatewayCall as 8, the default type is 1 and the default
    // time-out 20. HookSwitchMode 0, 1 and unset become 1, 4 and 8, and ReceiveDTMF defaults to
    // MaxLength 1. The failed ring writes A but not the quoted "B", which is a constant rather
    // than a variable.
    const QString notEnough = "NotEnoughParam", paramError = "ParamError";
    // clang-format off
    check({
        {"ring stores both numbers", "IVRRing", {{"Save", "A"}, {"SaveCalled", "B"}, {"Times", 2}}, 0, 0, kSuccess, "",
         {"WaitRing(2)"}, {{"A", Value("5550100")}, {"B", Value::wideString("8000")}}},
        {"a failed ring still stores, into linked variables only", "IVRRing",
         {{"Save", "A"}, {"SaveCalled", "\"B\""}, {"Times", 1}}, 1, 1, kFailed, "Failed", {"WaitRing(1)"},
         {{"A", Value("5550100")}}},
        {"ring aborted ends the pass", "IVRRing", {}, 4, 4, kFailed, "", {"WaitRing(1)"}, {}},
        {"answer", "IVRAnswer", {}, 0, 0, kSuccess, "", {"Answer()"}, {}},
        {"answer after the caller hung up", "IVRAnswer", {}, 2, 2, kHangUp, "", {"Answer()"}, {}},

        {"call a constant number by IP address", "IVRCall", {{"Called", "\"5550123\""}, {"TimeOut", 30}, {"CalledType", 2}},
         0, 0, kSuccess, "", {R"(MakeCall("5550123", 16, 30))"}, {}},
        {"call the number a variable holds; no answer", "IVRCall", {{"Called", "N"}}, 3, 3, kCallFailed, "CallFailed",
         {R"(MakeCall("42", 1, 20))"}, {}},
        {"call an empty variable", "IVRCall", {{"Called", "E"}}, 0, 1, kFailed, notEnough, {}, {}},
        {"call without a number", "IVRCall", {}, 0, 1, kFailed, notEnough, {}, {}},
        {"call answered by a connected status", "IVRCall", {{"Called", "\"1\""}}, 5, 1, kFailed, "Connected",
         {R"(MakeCall("1", 1, 20))"}, {}},

        {"gateway with defaults", "IVRGateway", {{"Called", "\"5550123\""}}, 0, 0, kSuccess, "",
         {R"(GatewayCall("5550123", "", 1, 20, 0))"}, {}},
        {"gateway through another gateway with a limit", "IVRGateway",
         {{"Called", "\"5550123\""}, {"ThroughAnotherGateway", "\"gw2\""}, {"MaxLength", 600}, {"CalledType", 1},
          {"TimeOut", 0}},
         0, 0, kSuccess, "", {R"(GatewayCall("5550123", "gw2", 8, 0, 600))"}, {}},
        {"gateway limit as text", "IVRGateway", {{"Called", "N"}, {"MaxLength", "\"90\""}}, 0, 0, kSuccess, "",
         {R"(GatewayCall("42", "", 1, 20, 90))"}, {}},
        {"gateway negative limit", "IVRGateway", {{"Called", "N"}, {"MaxLength", -1}}, 0, 1, kFailed, paramError, {}, {}},
        {"gateway limit that is no number", "IVRGateway", {{"Called", "N"}, {"MaxLength", "\"abc\""}}, 0, 1, kFailed,
         "Invalid variant type conversion", {}, {}},
        {"gateway checks the number first", "IVRGateway", {{"Called", "E"}, {"MaxLength", -1}}, 0, 1, kFailed, notEnough,
         {}, {}},
        {"gateway disconnected", "IVRGateway", {{"Called", "N"}}, 6, 1, kFailed, "Disconnected",
         {R"(GatewayCall("42", "", 1, 20, 0))"}, {}},

        {"on hook", "IVRSpeakerPhone", {{"HookSwitchMode", 0}}, 0, 0, kSuccess, "", {"SetHookSwitch(1)"}, {}},
        {"speaker", "IVRSpeakerPhone", {{"HookSwitchMode", 1}}, 0, 0, kSuccess, "", {"SetHookSwitch(4)"}, {}},
        {"microphone and speaker", "IVRSpeakerPhone", {}, 0, 0, kSuccess, "", {"SetHookSwitch(8)"}, {}},

        {"send digits", "IVRSendDTMF", {{"DTMF", "\"12#\""}}, 0, 0, kSuccess, "", {R"(SendDTMF("12#"))"}, {}},
        {"send the digits of a number", "IVRSendDTMF", {{"DTMF", "N"}}, 0, 0, kSuccess, "", {R"(SendDTMF("42"))"}, {}},
        {"digits go to the device as they are", "IVRSendDTMF", {{"DTMF", "\"1;reboot $(id)\""}}, 9, 1, kFailed,
         paramError, {R"~(SendDTMF("1;reboot $(id)"))~"}, {}},
        {"send nothing", "IVRSendDTMF", {}, 0, 1, kFailed, notEnough, {}, {}},

        {"receive with every limit", "IVRReceiveDTMF",
         {{"Save", "D"}, {"MaxLength", 4}, {"EndDTMF", ch('#')}, {"TimeOut", 5}, {"TimeOutFirstAdd", 3}}, 0, 0, kSuccess,
         "", {R"(ReceiveDTMF(" ", 4, 35, 5, 3))"}, {{"D", Value::wideString("12")}}},
        {"receive until the end digit only", "IVRReceiveDTMF", {{"Save", "D"}, {"MaxLength", 0}, {"EndDTMF", ch('*')}},
         0, 0, kSuccess, "", {R"(ReceiveDTMF(" ", 0, 42, 0, 0))"}, {{"D", Value::wideString("12")}}},
        {"input that could never end", "IVRReceiveDTMF", {{"Save", "D"}, {"MaxLength", 0}}, 0, 1, kFailed, paramError,
         {}, {}},
        {"receive into a constant", "IVRReceiveDTMF", {{"Save", "\"D\""}}, 0, 1, kFailed, notEnough, {}, {}},
        {"the end condition is checked first", "IVRReceiveDTMF", {{"MaxLength", 0}}, 0, 1, kFailed, paramError, {}, {}},
        {"hang-up keeps the digits collected", "IVRReceiveDTMF", {{"Save", "D"}}, 2, 2, kHangUp, "",
         {R"(ReceiveDTMF(" ", 1, 0, 0, 0))"}, {{"D", Value::wideString("12")}}},
    });
    // clang-format on
}

// Sound and text names resolve against the flow's folder /flows. A bare name or one led by a
// backslash is joined to that folder and its backslashes become slashes, while an absolute name is
// passed unchanged. Speech wraps the content in a LANG or context element only when SupportXML is
// on and a tag other than the default is given. The tag's quote, angle, apostrophe and ampersand
// characters are escaped, but the content is not. A file (SpeechType 1) is never wrapped. Record
// defaults to 20 seconds.
TEST_F(LineVoiceTable, VoiceStatements)
{
    const QString notEnough = "NotEnoughParam";
    // clang-format off
    check({
        {"play a bare name from the flow's folder", "IVRPlay", {{"WavFile", "\"hello.wav\""}}, 0, 0, kSuccess, "",
         {R"(PlayFile("/flows/hello.wav", 1))"}, {}},
        {"play an absolute name uninterruptibly", "IVRPlay",
         {{"Interruptible", false}, {"WavFile", "\"/sounds/hello.wav\""}}, 0, 0, kSuccess, "",
         {R"(PlayFile("/sounds/hello.wav", 0))"}, {}},
        {"backslashes of a flow written elsewhere", "IVRPlay", {{"WavFile", "\"voice\\hello.wav\""}}, 0, 0, kSuccess, "",
         {R"(PlayFile("/flows/voice/hello.wav", 1))"}, {}},
        {"a leading backslash stays in the flow's folder", "IVRPlay", {{"WavFile", "\"\\hello.wav\""}}, 0, 0, kSuccess,
         "", {R"(PlayFile("/flows/hello.wav", 1))"}, {}},
        {"a variable holding a number names the file", "IVRPlay", {{"WavFile", "N"}}, 0, 0, kSuccess, "",
         {R"(PlayFile("/flows/42", 1))"}, {}},
        {"play an empty variable", "IVRPlay", {{"WavFile", "E"}}, 0, 1, kFailed, notEnough, {}, {}},
        {"play a missing file", "IVRPlay", {{"WavFile", "\"gone.wav\""}}, 1, 1, kFailed, "Failed",
         {R"(PlayFile("/flows/gone.wav", 1))"}, {}},

        {"record without a limit", "IVRRecord", {{"WavFile", "\"msg.wav\""}, {"MaxLength", 0}}, 0, 0, kSuccess, "",
         {R"(RecordFile("/flows/msg.wav", 1, 0))"}, {}},
        {"record hung up", "IVRRecord", {{"Interruptible", false}, {"WavFile", "\"msg.wav\""}}, 2, 2, kHangUp, "",
         {R"(RecordFile("/flows/msg.wav", 0, 20))"}, {}},
        {"record into nothing", "IVRRecord", {}, 0, 1, kFailed, notEnough, {}, {}},

        {"sleep 1.5 seconds", "IVRSleep", {{"MaxLength", 15}}, 0, 0, kSuccess, "", {"Sleep(1, 15)"}, {}},
        {"sleep until aborted", "IVRSleep", {{"Interruptible", false}, {"MaxLength", 0}}, 4, 4, kFailed, "",
         {"Sleep(0, 0)"}, {}},

        {"speak a text", "IVRSpeech", {{"Content", "\"Hello\""}}, 0, 0, kSuccess, "", {R"(Speak("Hello", 1, 0, 0))"}, {}},
        {"speak in a language", "IVRSpeech", {{"Content", "\"Hello\""}, {"SupportXML", true}, {"XMLTag", "409"}}, 0, 0,
         kSuccess, "", {R"(Speak("<LANG LANGID="409">Hello</LANG>", 1, 1, 0))"}, {}},
        {"the default language writes no tag", "IVRSpeech", {{"Content", "\"Hello\""}, {"SupportXML", true}}, 0, 0,
         kSuccess, "", {R"(Speak("Hello", 1, 1, 0))"}, {}},
        {"without markup the tag is ignored", "IVRSpeech", {{"Content", "\"Hello\""}, {"XMLTag", "409"}}, 0, 0, kSuccess,
         "", {R"(Speak("Hello", 1, 0, 0))"}, {}},
        {"speak in a context", "IVRSpeech",
         {{"Content", "\"12.50\""}, {"SupportXML", true}, {"SpeechType", 2}, {"XMLTag", "Currency"}}, 0, 0, kSuccess, "",
         {R"(Speak("<context ID="Currency">12.50</context>", 1, 1, 0))"}, {}},
        {"markup inside the text goes as it is", "IVRSpeech",
         {{"Content", "\"<emph>now</emph>\""}, {"SupportXML", true}, {"XMLTag", "409"}}, 0, 0, kSuccess, "",
         {R"(Speak("<LANG LANGID="409"><emph>now</emph></LANG>", 1, 1, 0))"}, {}},
        {"a typed tag cannot end the element", "IVRSpeech",
         {{"Content", "\"Hi\""}, {"SupportXML", true}, {"XMLTag", "409\"><x a='1'>&"}}, 0, 0, kSuccess, "",
         {R"(Speak("<LANG LANGID="409&quot;&gt;&lt;x a=&apos;1&apos;&gt;&amp;">Hi</LANG>", 1, 1, 0))"}, {}},
        {"a typed context tag likewise", "IVRSpeech",
         {{"Content", "\"5\""}, {"SupportXML", true}, {"SpeechType", 2}, {"XMLTag", "</context><x>"}}, 0, 0, kSuccess,
         "", {R"(Speak("<context ID="&lt;/context&gt;&lt;x&gt;">5</context>", 1, 1, 0))"}, {}},
        {"speak a file: absolute, never wrapped", "IVRSpeech",
         {{"Content", "\"news.txt\""}, {"SupportXML", true}, {"SpeechType", 1}, {"XMLTag", "409"}}, 0, 0, kSuccess, "",
         {R"(Speak("/flows/news.txt", 1, 1, 1))"}, {}},
        {"speak a number", "IVRSpeech", {{"Interruptible", false}, {"Content", "N"}}, 0, 0, kSuccess, "",
         {R"(Speak("42", 0, 0, 0))"}, {}},
        {"no speech engine", "IVRSpeech", {{"Content", "\"Hello\""}}, 7, 1, kFailed, TIVRFlow::ResultMessage(7),
         {R"(Speak("Hello", 1, 0, 0))"}, {}},
        {"speak nothing", "IVRSpeech", {{"Content", "E"}}, 0, 1, kFailed, notEnough, {}, {}},
    });
    // clang-format on
    EXPECT_TRUE(TIVRFlow::ResultMessage(7).startsWith("NotTTS\r\n\r\n"));
    // Status 7's message is the NotTTS name, a blank line, then a hint text. The rows above
    // therefore compare against ResultMessage(7) rather than a fixed string.
    EXPECT_TRUE(TIVRFlow::ResultMessage(7).contains(txt::NotTTSHint));
}

// A statement of every kind with operands that are all there.
Props validProps(const QString& className)
{
    // The smallest operands that pass each statement's own checks, so the no-channel and
    // unknown-status tests get as far as the channel. at throws for a class missing from this map.
    static const std::map<QString, Props> props = {
        {"IVRRing", {{"Save", "A"}, {"SaveCalled", "B"}}},
        {"IVRAnswer", {}},
        {"IVRCall", {{"Called", "N"}}},
        {"IVRGateway", {{"Called", "N"}}},
        {"IVRSpeakerPhone", {}},
        {"IVRSendDTMF", {{"DTMF", "N"}}},
        {"IVRReceiveDTMF", {{"Save", "D"}}},
        {"IVRPlay", {{"WavFile", "\"a.wav\""}}},
        {"IVRRecord", {{"WavFile", "\"a.wav\""}}},
        {"IVRSleep", {}},
        {"IVRSpeech", {{"Content", "\"Hello\""}}},
    };
    return props.at(className);
}
// The eleven statement classes this file covers; validProps must have an entry for each one.
const char* const kKinds[] = {"IVRRing",         "IVRAnswer",   "IVRCall",        "IVRGateway",
                              "IVRSpeakerPhone", "IVRSendDTMF", "IVRReceiveDTMF", "IVRPlay",
                              "IVRRecord",       "IVRSleep",    "IVRSpeech"};

TEST_F(LineVoice, WithoutAChannelEveryStatementFailsAndChangesNothing)
{
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        // Ring and ReceiveDTMF would write A, B or D. expectVariables shows that without a channel
        // nothing is stored.
        const Outcome o = run(make(kind, validProps(kind)), nullptr);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.result, "returnFAILED");
        EXPECT_EQ(o.error, "No channel: the device address could not be opened");
        expectVariables({});
    }
    // The error text follows the text language setting. It is switched back right after the run,
    // so later tests see the default language.
    setTextLanguage(true);
    const Outcome o = run(make("IVRPlay", validProps("IVRPlay")), nullptr);
    setTextLanguage(false);
    // The same no-channel error, expected in the other text language.
    EXPECT_EQ(o.error, QString::fromUtf8("没有通道：设备地址未能打开"));
}

TEST_F(LineVoice, AStatusOutsideTheKnownOnesIsAFailureThatNamesIt)
{
    for (const char* kind : kKinds) {
        // Values just past the known range, negative ones and both int32 extremes. Each must be
        // reported with its own number rather than mapped to a known status.
        for (int32_t status : {10, 99, -1, -2, INT32_MIN, INT32_MAX}) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(status));
            channel->status = status;
            const Outcome o = run(make(kind, validProps(kind)), channel);
            EXPECT_EQ(o.code, 1);
            EXPECT_EQ(o.result, "returnFAILED");
            EXPECT_EQ(o.error, "Unknown device status: " + QString::number(status));
        }
    }
    // The known statuses, through one statement: 0..4 are the code, 5..9 a failure with the text.
    // clang-format off
    const std::vector<std::tuple<int, int, QString, QString>> known = {
        {0, 0, "returnSUCCESS", ""},       {1, 1, "returnFAILED", "Failed"},
        {2, 2, "returnHANGUP", ""},        {3, 3, "returnCALLFAILED", "CallFailed"},
        {4, 4, "returnFAILED", ""},        {5, 1, "returnFAILED", "Connected"},
        {6, 1, "returnFAILED", "Disconnected"}, {7, 1, "returnFAILED", TIVRFlow::ResultMessage(7)},
        {8, 1, "returnFAILED", "NotEnoughParam"}, {9, 1, "returnFAILED", "ParamError"},
    };
    // clang-format on
    for (const auto& [status, code, result, error] : known) {
        SCOPED_TRACE(status);
        channel->status = status;
        // IVRAnswer has no operands, so the status alone decides the outcome.
        const Outcome o = run(make("IVRAnswer", {}), channel);
        EXPECT_EQ(o.code, code);
        EXPECT_EQ(o.result, result);
        EXPECT_EQ(o.error, error);
    }
}

TEST_F(LineVoice, EndDigitMustBeAKeyOfThePhone)
{
    // All sixteen keys, including A to D, are accepted even with MaxLength 0, because the end
    // digit is then the only bound on the input. The logged end digit is the character's value.
    for (const char c : QByteArray("0123456789*#ABCD")) {
        SCOPED_TRACE(c);
        channel->log.clear();
        const Outcome o = run(make("IVRReceiveDTMF", {{"Save", "D"}, {"MaxLength", 0}, {"EndDTMF", ch(c)}}), channel);
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(channel->log, QStringList{QStringLiteral(R"(ReceiveDTMF(" ", 0, %1, 0, 0))").arg(int(c))});
    }
    // Lower-case letters, letters past D, space, DEL and non-ASCII codes must all fail with
    // ParamError. The channel must not be called and D must not be touched.
    for (const int32_t code : {int32_t('x'), int32_t('a'), int32_t('E'), int32_t(' '), 127, 128, 200, 0x4E00, 0xFFFF}) {
        SCOPED_TRACE(code);
        resetVariables();
        channel->log.clear();
        const Outcome o = run(make("IVRReceiveDTMF", {{"Save", "D"}, {"EndDTMF", Value(code)}}), channel);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.result, "returnFAILED");
        EXPECT_EQ(o.error, "ParamError");
        EXPECT_TRUE(channel->log.isEmpty());
        expectVariables({});
    }
}

TEST_F(LineVoice, EndDigitReadFromAFlowFile)
{
    struct Case {
        const char* stored;
        int code;
    } cases[] = {{"'#'", 0}, {"'x'", 1}, {"#200", 1}, {"'a'", 1}, {"'D'", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TIVRFlow f(nullptr, QString(), true);
        flowfile::clear(f);
        // A minimal flow with a variable D, a begin block holding only the ReceiveDTMF, and an end
        // block. MaxLength 0 makes the end digit the only way for the input to finish.
        const QByteArray text = QByteArray("object IVRVar\r\n  object IVRVariant\r\n    Name = 'D'\r\n  end\r\nend\r\n"
                                           "object IVRBegin\r\n  object IVRReceiveDTMF\r\n    Save = 'D'\r\n"
                                           "    MaxLength = 0\r\n    EndDTMF = ") +
                                c.stored +
                                "\r\n    TimeOut = 0\r\n    TimeOutFirstAdd = 0\r\n  end\r\nend\r\n"
                                "object IVREnd\r\nend\r\n";
        QString error;
        ASSERT_TRUE(flowfile::read(f, text, &error)) << error.toStdString();
        // The first child of the begin block is the statement under test. It runs with the flow it
        // was read into, so Save resolves to that flow's D rather than the fixture's.
        TIVRBase* s = f.BeginRoot->firstChild()->statement();
        channel->log.clear();
        ExecContext ctx;
        ctx.channel = channel;
        ctx.flow = &f;
        QString result, err;
        EXPECT_EQ(s->DoIt(ctx, result, err), c.code);
        if (c.code) {
            EXPECT_EQ(err, "ParamError");
            EXPECT_TRUE(channel->log.isEmpty());
        } else {
            EXPECT_EQ(channel->log.size(), 1);
        }
    }
}

TEST_F(LineVoice, EveryStatementHoldsTheChannelForTheWholeCall)
{
    // The runner may drop its reference while a statement blocks (a stop closes the channel);
    // the statement's own reference keeps the object alive until the call returns.
    class Dropping : public FakeChannel {
    public:
        ExecContext* ctx = nullptr;
        // A weak reference that the channel checks while the call is still inside it.
        std::weak_ptr<IIVRAddress> self;
        int32_t Answer() override
        {
            // Drops the context's reference during the call, as a stop would. If the statement
            // held no reference of its own, the object would be destroyed while still running
            // here.
            ctx->channel.reset();
            EXPECT_FALSE(self.expired());
            return 0;
        }
    };
    auto dropping = std::make_shared<Dropping>();
    dropping->self = dropping;
    ExecContext ctx;
    ctx.channel = dropping;
    dropping->ctx = &ctx;
    std::weak_ptr<IIVRAddress> weak = dropping;
    // From here on the context holds the only reference the test made. Once Answer drops it, only
    // the statement's own copy can keep the channel alive.
    dropping.reset();
    QString result, error;
    EXPECT_EQ(make("IVRAnswer", {}).DoIt(ctx, result, error), 0);
    // When DoIt returns, the statement's copy is released too, so no reference outlives the call.
    EXPECT_TRUE(weak.expired());
}

}  // namespace

// ---- on the simulated device ----

namespace {

QString fixture(const char* name)
{
    // Joins a fixture name to the SORVIX_FIXTURES folder.
    return QStringLiteral(SORVIX_FIXTURES "/") + QLatin1String(name);
}

// One line of the simulated device, with the statements of the fixture run on it.
class OnSimLine : public LineVoice {
protected:
    // Closes the line on the device that opened it, so the simulated line is released even when an
    // assertion ended the test early.
    void TearDown() override
    {
        if (device && line) device->CloseChannel(0, line);
    }
    // Replaces any earlier device: its line is closed first, then a new device is built from the
    // scenario. Channel 0 is opened on hook with -1 for gateway, wave out and wave in, as the
    // OpenChannel entry in the example log shows. A failed ASSERT returns only from this helper.
    void open(const QByteArray& json)
    {
        Scenario scenario;
        QString error;
        ASSERT_TRUE(parseScenario(json, scenario, &error)) << error.toStdString();
        if (device && line) device->CloseChannel(0, line);
        line.reset();
        device = std::make_shared<SimDevice>(std::move(scenario));
        ASSERT_EQ(device->OpenChannel(0, line, -1, -1, -1, HookMode::OnHook, 0), 0);
        ASSERT_TRUE(line);
    }
    // Waits for the scenario's call and answers it, through the statements.
    void answerCall()
    {
        const Outcome ring = doIt("IVRRing", {{"Save", "A"}});
        ASSERT_EQ(ring.code, 0) << ring.error.toStdString();
        const Outcome answer = doIt("IVRAnswer", {});
        ASSERT_EQ(answer.code, 0) << answer.error.toStdString();
    }
    // Every call makes a new statement and runs it on the current line.
    Outcome doIt(const char* className, const Props& props) { return run(make(className, props), line); }
    // The device's most recent log entry, or an empty entry when nothing was logged. Its detail
    // says what ended the operation, and callMs when it ended on the call's clock.
    SimLogEntry last() const
    {
        const auto log = device->log();
        if (log.empty()) return {};
        return log.back();
    }

    std::shared_ptr<SimDevice> device;
    ChannelPtr line;
    // Scratch folder for recordings, removed together with the fixture.
    QTemporaryDir dir;
};

// A scenario with one address that receives the given call and has one outbound entry after 50 ms.
// speechEngine decides whether Speak can work.
QByteArray callScenario(const char* call, bool speechEngine = true)
{
    return QByteArray(R"({"speed": 0, "speech_engine": )") + (speechEngine ? "true" : "false") +
           R"(, "addresses": [{"name": "Line 1", "calls": [)" + call + R"(], "outbound": [{"after_ms": 50}]}]})";
}

TEST_F(OnSimLine, HangUpInTheMiddleOfEachBlockingOperation)
{
    const QString tone = q(fixture("wav/tone_8k16_250ms.wav"));
    const QString message = q(dir.filePath("message.wav"));
    struct Case {
        const char* className;
        Props props;
    };
    const Case cases[] = {
        {"IVRPlay", {{"WavFile", Value(tone)}}},
        {"IVRRecord", {{"WavFile", Value(message)}, {"MaxLength", 5}}},
        {"IVRSleep", {{"MaxLength", 10}}},
        {"IVRSpeech", {{"Content", "\"a text that takes a while to speak\""}}},
        {"IVRReceiveDTMF", {{"Save", "D"}, {"MaxLength", 4}}},
        {"IVRSendDTMF", {{"DTMF", "\"1234567890\""}}},
        {"IVRGateway", {{"Called", "\"5550123\""}, {"ThroughAnotherGateway", "\"gw\""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        // The caller hangs up 100 ms into the call. Each case is expected to be cut at that mark,
        // as the callMs check below shows.
        open(callScenario(R"({"caller": "5550100", "called": "8000", "hangup_ms": 100})"));
        answerCall();
        const Outcome o = doIt(c.className, c.props);
        EXPECT_EQ(o.code, 2);
        EXPECT_EQ(o.result, "returnHANGUP");
        EXPECT_EQ(o.error, "");
        const SimLogEntry e = last();
        EXPECT_EQ(e.result, 2);
        EXPECT_TRUE(e.detail.startsWith("caller hung up")) << e.detail.toStdString();
        EXPECT_EQ(e.callMs, 100);
        // Nothing else runs on the line once the caller is gone.
        EXPECT_EQ(doIt("IVRPlay", {{"WavFile", Value(tone)}}).code, 2);
    }
    // The part recorded before the hang-up is kept; the digits collected (none) are stored.
    WaveInfo info;
    // Only the record case writes message.wav, and the file holds the 100 ms recorded before the
    // hang-up.
    ASSERT_TRUE(readWaveInfo(dir.filePath("message.wav"), info));
    EXPECT_EQ(info.durationMs(), 100);
}

TEST_F(OnSimLine, AbortEndsEachOperationThatWouldNeverEnd)
{
    struct Case {
        const char* className;
        Props props;
    };
    const Case cases[] = {
        {"IVRSleep", {{"MaxLength", 0}}},
        {"IVRReceiveDTMF", {{"Save", "D"}, {"MaxLength", 1}}},
        {"IVRRing", {{"Save", "A"}}},
        {"IVRRecord", {{"WavFile", Value(q(dir.filePath("long.wav")))}, {"MaxLength", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        // Real time and no calls: a silent line where nobody presses a key.
        open(R"({"speed": 1, "addresses": ["Line 1"]})");
        // The line opened by SimDevice is used as a SimChannel; isWaiting and Abort come from that
        // type.
        auto sim = std::static_pointer_cast<SimChannel>(line);
        // The stopper waits until the operation is blocked, for up to 20 s, so Abort lands during
        // the call and not before it starts. If the wait runs out, Abort is sent anyway.
        std::thread stopper([sim] {
            const QDeadlineTimer deadline(20000);
            while (!sim->isWaiting() && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sim->Abort();
        });
        const Outcome o = doIt(c.className, c.props);
        stopper.join();
        // Status 4 gives code 4 with returnFAILED and no error text, matching the fake-channel
        // table.
        EXPECT_EQ(o.code, 4);
        EXPECT_EQ(o.result, "returnFAILED");
        EXPECT_EQ(o.error, "");
    }
}

TEST_F(OnSimLine, ADigitEndsOnlyAnInterruptiblePlayOrRecord)
{
    const QString tone = q(fixture("wav/tone_8k16_250ms.wav"));
    // The caller presses 5 at 100 ms, and a 440 Hz tone is what gets recorded.
    const char* call = R"({"caller": "5550100", "called": "8000", "digits": [{"at_ms": 100, "digits": "5"}],
                          "record_tone_hz": 440})";
    struct Case {
        const char* className;
        Props props;
        int64_t endsAt;  // on the call's clock
        const char* detail;
    };
    const QString file = dir.filePath("m.wav");
    // Interruptible cases end at the digit, 100 ms in. The uninterruptible ones run their full
    // length: the 250 ms tone, and 1000 ms for a recording with MaxLength 1.
    const Case cases[] = {
        {"IVRPlay", {{"WavFile", Value(tone)}}, 100, "interrupted by a digit"},
        {"IVRPlay", {{"Interruptible", false}, {"WavFile", Value(tone)}}, 250, "250 ms"},
        {"IVRRecord", {{"WavFile", Value(q(file))}, {"MaxLength", 5}}, 100, "interrupted by a digit, 100 ms"},
        {"IVRRecord", {{"Interruptible", false}, {"WavFile", Value(q(file))}, {"MaxLength", 1}}, 1000, "1000 ms"},
        {"IVRSleep", {{"MaxLength", 0}}, 100, "interrupted by a digit"},
        {"IVRSpeech", {{"Content", "\"a text that takes a while to speak\""}}, 100, "interrupted by a digit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " ends at " + std::to_string(c.endsAt));
        open(callScenario(call));
        answerCall();
        const Outcome o = doIt(c.className, c.props);
        EXPECT_EQ(o.code, 0) << o.error.toStdString();
        EXPECT_EQ(o.result, "returnSUCCESS");
        EXPECT_EQ(last().callMs, c.endsAt);
        EXPECT_EQ(last().detail, QLatin1String(c.detail));
        if (QLatin1String(c.className) == QLatin1String("IVRRecord")) {
            WaveInfo info;
            ASSERT_TRUE(readWaveInfo(file, info));
            // min keeps the expectation within the 1000 ms limit; in both record cases it equals
            // the end time.
            EXPECT_EQ(info.durationMs(), std::min<int64_t>(c.endsAt, 1000));
        }
        // The digit stays for the menu that follows.
        EXPECT_EQ(doIt("IVRReceiveDTMF", {{"Save", "D"}, {"TimeOut", 1}}).code, 0);
        // The digit pressed during the earlier operation is still read here, as a wide string.
        EXPECT_EQ(valueOf("D"), Value::wideString("5"));
    }
}

TEST_F(OnSimLine, RecordWritesATelephoneWaveOfTheLengthRecorded)
{
    open(callScenario(R"({"caller": "5550100", "called": "8000", "record_tone_hz": 440})"));
    answerCall();
    // A relative name is taken from the flow's folder.
    flow.FileName = dir.filePath("flow.svx");
    const Outcome o = doIt("IVRRecord", {{"WavFile", "\"message.wav\""}, {"MaxLength", 2}});
    EXPECT_EQ(o.code, 0) << o.error.toStdString();
    // The device receives the absolute path, the interrupt flag as true and the limit in seconds.
    EXPECT_EQ(last().arguments, q(dir.filePath("message.wav")) + ", true, 2");
    WaveInfo info;
    QByteArray samples;
    ASSERT_TRUE(readWaveFile(dir.filePath("message.wav"), info, samples));
    EXPECT_EQ(info.format, WaveFormat::telephone());
    EXPECT_EQ(info.durationMs(), 2000);
    // Two seconds at 8000 samples per second and two bytes per sample: 2 * 8000 * 2 = 32000 bytes.
    EXPECT_EQ(samples.size(), 2 * 8000 * 2);
    int peak = 0;
    // Reads each little-endian 16-bit sample and keeps the largest magnitude.
    for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(samples.constData() + i))));
    EXPECT_GT(peak, 1000);  // the caller's tone, not silence

    // A folder that does not exist: the device reports failure and why, nothing is left behind.
    const Outcome bad = doIt("IVRRecord", {{"WavFile", "\"no/such/folder/m.wav\""}, {"MaxLength", 1}});
    EXPECT_EQ(bad.code, 1);
    // The error joins the status text Failed with the device's reason, which names the path and
    // then a cause after the colon.
    EXPECT_TRUE(bad.error.startsWith("Failed : cannot write " + dir.filePath("no/such/folder/m.wav") + ": "))
        << bad.error.toStdString();
    // Longer than the fixed parts plus the path, so the cause after the last colon is not empty.
    EXPECT_GT(bad.error.size(),
              QString("Failed : cannot write : ").size() + dir.filePath("no/such/folder/m.wav").size());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("no/such/folder/m.wav")));
    // A later operation that succeeds leaves no stale reason behind.
    EXPECT_EQ(doIt("IVRSleep", {{"MaxLength", 1}}).error, "");
}

TEST_F(OnSimLine, SpeechWithAndWithoutAnEngine)
{
    // false builds a scenario without a speech engine, so Speak answers status 7 and the statement
    // reports its message.
    open(callScenario(R"({"caller": "5550100", "called": "8000"})", false));
    answerCall();
    const Outcome none = doIt("IVRSpeech", {{"Content", "\"Hello\""}});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.result, "returnFAILED");
    EXPECT_EQ(none.error, TIVRFlow::ResultMessage(7));
    EXPECT_EQ(last().result, 7);

    open(callScenario(R"({"caller": "5550100", "called": "8000"})", true));
    answerCall();
    // The same wrapping as the fake-channel row, here checked in the arguments the device logs.
    const Outcome spoken = doIt("IVRSpeech", {{"Content", "\"Hello\""}, {"SupportXML", true}, {"XMLTag", "409"}});
    EXPECT_EQ(spoken.code, 0);
    EXPECT_EQ(last().arguments, R"("<LANG LANGID="409">Hello</LANG>", true, true, false)");
    // Only the text is spoken: 5 characters at 80 ms.
    EXPECT_EQ(last().detail, "400 ms");
}

TEST_F(OnSimLine, DigitsAreDataTheDeviceChecks)
{
    open(callScenario(R"({"caller": "5550100", "called": "8000"})"));
    answerCall();
    // The ring in answerCall stored the scenario's caller in A.
    EXPECT_EQ(valueOf("A"), Value("5550100"));
    const Outcome good = doIt("IVRSendDTMF", {{"DTMF", "\"0123456789*#ABCD\""}});
    EXPECT_EQ(good.code, 0);
    // Characters outside the phone keys reach the device unchanged, as the logged arguments show,
    // and the device rejects them with ParamError.
    const Outcome bad = doIt("IVRSendDTMF", {{"DTMF", "\"12`reboot`\""}});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.error, "ParamError");
    EXPECT_EQ(last().arguments, R"("12`reboot`")");
}

}  // namespace

// ---- the example call flow ----

namespace {

QString examplePath(const QString& name)
{
    // The example files sit two levels above the fixture folder, under examples.
    return QStringLiteral(SORVIX_FIXTURES "/../../examples/") + name;
}

// The example's prompts: short tones (8 kHz, 16-bit, mono), made here so that anyone can make
// them again (SORVIX_WRITE_EXAMPLES=1 writes them into examples/wav).
struct Segment {
    double hz;  // 0: silence
    // Length in milliseconds; at 8 kHz, 250 ms gives 2000 samples.
    int ms;
};
// Builds raw little-endian 16-bit PCM at 8000 Hz. Each segment gets rate*ms/1000 samples, either a
// sine at amplitude 8000 faded in and out over 5 ms, or zeros for silence.
QByteArray tones(std::initializer_list<Segment> segments)
{
    QByteArray out;
    const double rate = 8000, amplitude = 8000, fadeMs = 5;
    for (const Segment& s : segments) {
        const int n = int(rate * s.ms / 1000);
        for (int i = 0; i < n; ++i) {
            const double t = i / rate;
            // edge rises linearly over the first 40 samples (5 ms at 8 kHz), falls over the last
            // 40, and is 1 in between. For example, sample 10 gets 0.25.
            const double edge = std::min({1.0, i / (rate * fadeMs / 1000), (n - 1 - i) / (rate * fadeMs / 1000)});
            const double v = s.hz > 0 ? amplitude * edge * std::sin(2 * M_PI * s.hz * t) : 0;
            // lround, then narrowing to qint16: the peak of 8000 lies well inside the 16-bit
            // range.
            const qint16 sample = qint16(std::lround(v));
            char bytes[2];
            qToLittleEndian(sample, bytes);
            out.append(bytes, 2);
        }
    }
    return out;
}
const std::vector<std::pair<QString, QByteArray>>& exampleTones()
{
    // welcome and goodbye last 800 ms each (250+250+300), and menu 1000 ms (200+100+200+100+400),
    // beep 200 ms. These are the durations the end-to-end log expects.
    static const std::vector<std::pair<QString, QByteArray>> list = {
        {"welcome.wav", tones({{523.25, 250}, {659.25, 250}, {783.99, 300}})},
        {"menu.wav", tones({{440, 200}, {0, 100}, {440, 200}, {0, 100}, {660, 400}})},
        {"beep.wav", tones({{1000, 200}})},
        {"goodbye.wav", tones({{783.99, 250}, {659.25, 250}, {523.25, 300}})},
    };
    return list;
}

TEST(Example, PromptsAreTheGeneratedTones)
{
    // With the variable set, the prompts are rewritten first, and the comparison below then checks
    // the writer's round trip.
    const bool write = qEnvironmentVariableIsSet("SORVIX_WRITE_EXAMPLES");
    for (const auto& [name, samples] : exampleTones()) {
        SCOPED_TRACE(name.toStdString());
        const QString path = examplePath("wav/" + name);
        if (write) {
            ASSERT_TRUE(writeWaveFile(path, WaveFormat::telephone(), samples));
        }
        WaveInfo info;
        QByteArray stored;
        ASSERT_TRUE(readWaveFile(path, info, stored));
        EXPECT_EQ(info.format, WaveFormat::telephone());
        // The data begins right after a 44-byte header.
        EXPECT_EQ(info.dataOffset, 44);
        // Every prompt lasts at most one second.
        EXPECT_LE(info.durationMs(), 1000);
        ASSERT_EQ(stored.size(), samples.size());
        // Within one step of the sample value: another maths library may round a sine differently.
        for (qsizetype i = 0; i + 1 < samples.size(); i += 2) {
            const int a = qFromLittleEndian<qint16>(stored.constData() + i);
            const int b = qFromLittleEndian<qint16>(samples.constData() + i);
            ASSERT_LE(std::abs(a - b), 1) << "sample " << i / 2;
        }
    }
}

TEST(Example, WelcomeFlowIsWhatTheWriterWrites)
{
    QFile file(examplePath("welcome.svx"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QString error;
    // The flow is loaded from the file's path; error left non-empty means the load failed.
    TIVRFlow flow(nullptr, file.fileName(), false, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Writing the loaded flow must reproduce the stored file byte for byte, so the example is kept
    // exactly in the writer's format.
    EXPECT_EQ(flowfile::write(flow), bytes);
}

TEST(Example, WelcomeFlowServesTheScenarioCalls)
{
    // A copy of the example, so the recording lands in a scratch folder.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("wav")));
    ASSERT_TRUE(QFile::copy(examplePath("welcome.svx"), dir.filePath("welcome.svx")));
    for (const auto& [name, samples] : exampleTones())
        ASSERT_TRUE(QFile::copy(examplePath("wav/" + name), dir.filePath("wav/" + name)));

    Scenario scenario;
    QString error;
    ASSERT_TRUE(loadScenario(examplePath("scenario.json"), scenario, &error)) << error.toStdString();
    // Speed 0 overrides whatever speed the scenario file sets.
    scenario.speed = 0;
    // One pass is expected for each call of the first address.
    const int calls = int(scenario.addresses.at(0).calls.size());
    auto device = std::make_shared<SimDevice>(std::move(scenario));

    TIVRFlow flow(nullptr, dir.filePath("welcome.svx"), false, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    flow.setDevice(device);
    std::atomic<int> passes{0};
    bool finished = false;
    // Each pass ends in OnHangUp. After the last expected call it asks the flow thread to stop,
    // and that stop shows as the closing Abort and CloseChannel in the log.
    flow.OnHangUp = [&](TIVRFlow* f) {
        if (++passes >= calls && f->FlowThread()) f->FlowThread()->requestStop();
    };
    flow.OnFinish = [&] { finished = true; };
    ASSERT_TRUE(flow.Run({}));
    // Events are processed for up to 30 s until OnFinish has run.
    const QDeadlineTimer deadline(30000);
    while (!finished && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(finished);
    EXPECT_EQ(passes.load(), calls);

    // Operation, result and what ended it, one pass per scenario call.
    QStringList log;
    for (const SimLogEntry& e : device->log()) {
        QString arguments = e.arguments;
        // Strips the scratch folder so that logged paths read relative, e.g. wav/welcome.wav.
        arguments.replace(dir.path() + "/", "");
        // trimmed drops the trailing space when detail is empty, as in Answer() = 0.
        log << QStringLiteral("%1(%2) = %3 %4").arg(e.operation, arguments).arg(e.result).arg(e.detail).trimmed();
    }
    // ReceiveDTMF logs four numbers in the order of its parameters after the digits. The message
    // recording ends at 4300 ms when the caller presses #, which the file length below confirms.
    const QStringList expected = {
        "OpenChannel(gateway=-1, waveOut=-1, waveIn=-1, hook=1, transmitDtmf=0) = 0",
        // The caller who leaves a message: 1 during the menu, # ends the recording.
        "BeginPass() = 0",
        "WaitRing(1) = 0 caller \"5550100\", called \"8000\"",
        "Answer() = 0",
        "PlayFile(\"wav/welcome.wav\", true) = 0 800 ms",
        "PlayFile(\"wav/menu.wav\", true) = 0 interrupted by a digit",
        "ReceiveDTMF(1, 0, 5, 0) = 0 digits \"1\", max length",
        "PlayFile(\"wav/beep.wav\", false) = 0 200 ms",
        "RecordFile(\"message.wav\", true, 10) = 0 interrupted by a digit, 4300 ms",
        "PlayFile(\"wav/goodbye.wav\", false) = 0 800 ms",
        "SetHookSwitch(1) = 0",
        "EndPass() = 0",
        // The caller who asks for the opening hours.
        "BeginPass() = 0",
        "WaitRing(1) = 0 caller \"5550101\", called \"8000\"",
        "Answer() = 0",
        "PlayFile(\"wav/welcome.wav\", true) = 0 800 ms",
        "PlayFile(\"wav/menu.wav\", true) = 0 1000 ms",
        "ReceiveDTMF(1, 0, 5, 0) = 0 digits \"2\", max length",
        "Speak(\"We are open from nine to five, Monday to Friday.\", true, false, false) = 0 3840 ms",
        "PlayFile(\"wav/goodbye.wav\", false) = 0 800 ms",
        "SetHookSwitch(1) = 0",
        "EndPass() = 0",
        // The caller who presses nothing: the menu times out, goodbye.
        "BeginPass() = 0",
        "WaitRing(1) = 0 caller \"5550102\", called \"8000\"",
        "Answer() = 0",
        "PlayFile(\"wav/welcome.wav\", true) = 0 800 ms",
        "PlayFile(\"wav/menu.wav\", true) = 0 1000 ms",
        "ReceiveDTMF(1, 0, 5, 0) = 0 digits \"\", time-out",
        "PlayFile(\"wav/goodbye.wav\", false) = 0 800 ms",
        "SetHookSwitch(1) = 0",
        "EndPass() = 0",
        // The caller who hangs up during the greeting: the closing part hangs up at once.
        "BeginPass() = 0",
        "WaitRing(1) = 0 caller \"5550103\", called \"8000\"",
        "Answer() = 0",
        "PlayFile(\"wav/welcome.wav\", true) = 2 caller hung up",
        "SetHookSwitch(1) = 0",
        "EndPass() = 0",
        // The stop after the last pass.
        "Abort() = 0",
        "CloseChannel() = 0",
    };
    // Compared as one joined string, so a mismatch prints both logs in full.
    EXPECT_EQ(log.join('\n').toStdString(), expected.join('\n').toStdString());

    WaveInfo info;
    ASSERT_TRUE(readWaveInfo(dir.filePath("message.wav"), info));
    EXPECT_EQ(info.format, WaveFormat::telephone());
    // The kept recording matches the 4300 ms at which the digit ended it in the log.
    EXPECT_EQ(info.durationMs(), 4300);
}

}  // namespace
