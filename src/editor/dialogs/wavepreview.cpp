// The wave preview on Qt Multimedia when the build has it, else one that reports no sound device.
#include "editor/dialogs/wavepreview.h"

#include <QByteArray>
#include <QBuffer>
#include <QPointer>

#include "engine/texts.h"
#include "platform/wave.h"

#ifdef SORVIX_HAVE_MULTIMEDIA
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QMediaDevices>
#endif

namespace {

// The single error text for a missing sound device, used by open and record in both previews.
QString noSoundDevice()
{
    return txt::NoSoundDevice;
}

// Without multimedia: nothing opens.
class SilentWavePreview : public WavePreview {
public:
    // Opening always fails with the no-sound-device text, so mode() stays NotOpen and isOpen() is
    // false for this preview.
    bool open(const QString&, QString* error) override
    {
        if (error) *error = noSoundDevice();
        return false;
    }
    void close() override {}
    Mode mode() const override { return Mode::NotOpen; }
    bool hasSound() const override { return false; }
    QString fileName() const override { return {}; }
    void play() override {}
    void pause() override {}
    bool stop(QString*) override { return true; }
    void seekToStart() override {}
    void seekToEnd() override {}
    bool record(const QString&, QString* error) override
    {
        if (error) *error = noSoundDevice();
        return false;
    }
};

#ifdef SORVIX_HAVE_MULTIMEDIA

// Sets rate and channels, then maps the sample width: 8-bit unsigned as in wave files, 16 and 32
// signed; any other width, such as 24, returns false with rate and channels already set.
bool audioFormatOf(const WaveFormat& wave, QAudioFormat& format)
{
    format.setSampleRate(int(wave.sampleRate));
    format.setChannelCount(wave.channels);
    switch (wave.bitsPerSample) {
    case 8: format.setSampleFormat(QAudioFormat::UInt8); return true;
    case 16: format.setSampleFormat(QAudioFormat::Int16); return true;
    case 32: format.setSampleFormat(QAudioFormat::Int32); return true;
    default: return false;
    }
}

// On the default output and input devices.
class SoundWavePreview : public WavePreview {
public:
    // Closing stops a playing sink and drops a recording without committing its writer.
    ~SoundWavePreview() override { close(); }

    bool hasSound() const override { return !QMediaDevices::defaultAudioOutput().isNull(); }

    bool open(const QString& path, QString* error) override
    {
        // Closing first means a failed open leaves the preview NotOpen, with the earlier file
        // gone.
        close();
        WaveInfo info;
        QByteArray samples;
        QString why;
        QAudioFormat format;
        // The empty branch keeps the reason readWaveFile put into why; the checks run in the order
        // file, output device, sample width.
        if (!readWaveFile(path, info, samples, &why)) {
        } else if (QMediaDevices::defaultAudioOutput().isNull()) {
            why = noSoundDevice();
        } else if (!audioFormatOf(info.format, format)) {
            // A 24-bit file, for example, reports the text with 24 filled in.
            why = txt::SamplesCannotPlay.arg(info.format.bitsPerSample);
        } else {
            path_ = path;
            samples_ = samples;
            format_ = format;
            blockAlign_ = info.format.blockAlign();
            position_ = 0;
            setMode(Mode::Stopped);
            return true;
        }
        if (error) *error = why;
        return false;
    }

    void close() override
    {
        stopSink();
        // Unlike finishRecording, the writer is reset here without a commit, so the recording is
        // dropped.
        if (source_) {
            source_->stop();
            delete source_;
            writer_.reset();
        }
        path_.clear();
        samples_.clear();
        position_ = 0;
        setMode(Mode::NotOpen);
    }

    Mode mode() const override { return mode_; }
    QString fileName() const override { return path_; }

    void play() override
    {
        // A suspended sink resumes where it stopped; position_ plays no part in it.
        if (mode_ == Mode::Paused && sink_) {
            sink_->resume();
            setMode(Mode::Playing);
            return;
        }
        // Only a stopped preview starts; NotOpen, Playing and Recording return here.
        if (mode_ != Mode::Stopped) return;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return;
        // The buffer is reloaded on every start; a position at or past the end plays from 0, so
        // play after seekToEnd starts over.
        buffer_.close();
        buffer_.setData(samples_);
        buffer_.open(QIODevice::ReadOnly);
        buffer_.seek(position_ < samples_.size() ? position_ : 0);
        sink_ = new QAudioSink(device, format_, this);
        QObject::connect(sink_, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            // The end of the samples.
            if (state == QAudio::IdleState && mode_ == Mode::Playing) {
                // A paused sink is suspended, not idle, so only a buffer that ran dry while
                // playing lands here, back at the start.
                stopSink();
                position_ = 0;
                setMode(Mode::Stopped);
            }
        });
        sink_->start(&buffer_);
        setMode(Mode::Playing);
    }

    void pause() override
    {
        if (mode_ != Mode::Playing || !sink_) return;
        sink_->suspend();
        setMode(Mode::Paused);
    }

    bool stop(QString* error) override
    {
        if (mode_ == Mode::Recording) return finishRecording(error);
        if (mode_ == Mode::Playing || mode_ == Mode::Paused) {
            stopSink();
            position_ = 0;
            setMode(Mode::Stopped);
        }
        return true;
    }

    void seekToStart() override { seek(0); }
    void seekToEnd() override { seek(samples_.size()); }

    bool record(const QString& path, QString* error) override
    {
        if (mode_ == Mode::Recording) return false;
        // Playback stops first, so a sink and a source never run together.
        stop(nullptr);
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        QAudioFormat format;
        audioFormatOf(WaveFormat::telephone(), format);
        QString why;
        if (device.isNull()) {
            why = noSoundDevice();
        } else if (!device.isFormatSupported(format)) {
            why = txt::SoundCannotRecord;
        } else {
            auto writer = std::make_unique<WaveWriter>(path, WaveFormat::telephone());
            // The file is opened before the source starts, so a file error gives up before any
            // sound is taken; open fills why.
            if (writer->open(&why)) {
                writer_ = std::move(writer);
                recordPath_ = path;
                source_ = new QAudioSource(device, format, this);
                QIODevice* input = source_->start();
                if (input) {
                    QObject::connect(input, &QIODevice::readyRead, this, [this, input] {
                        // Each readyRead appends all bytes available; once finishRecording or
                        // close has emptied writer_, late reads are dropped.
                        if (writer_) writer_->write(input->readAll());
                    });
                    setMode(Mode::Recording);
                    return true;
                }
                // The source gave no input device: source and writer are undone and the text says
                // no sound device.
                why = noSoundDevice();
                delete source_;
                writer_.reset();
            }
        }
        if (error) *error = why;
        return false;
    }

private:
    void setMode(Mode m)
    {
        if (m == mode_) return;
        mode_ = m;
        emit modeChanged();
    }

    void stopSink()
    {
        if (!sink_) return;
        // Disconnecting first keeps the stateChanged handler from running while the sink stops and
        // is deleted.
        sink_->disconnect(this);
        sink_->stop();
        delete sink_;
        buffer_.close();
    }

    void seek(qint64 bytes)
    {
        // Rounds down to whole frames: with blockAlign_ 4, byte 1003 becomes 1000.
        if (blockAlign_) bytes -= bytes % blockAlign_;
        position_ = bytes;
        // A running preview restarts from the new point, so a paused one plays again; a point at
        // or past the end leaves it Stopped there.
        if (mode_ == Mode::Playing || mode_ == Mode::Paused) {
            stopSink();
            setMode(Mode::Stopped);
            if (bytes < samples_.size()) play();
        }
    }

    bool finishRecording(QString* error)
    {
        if (source_) {
            source_->disconnect(this);
            source_->stop();
            delete source_;
        }
        // The writer leaves writer_ before its commit, so the readyRead handler finds none from
        // here on.
        std::unique_ptr<WaveWriter> writer = std::move(writer_);
        // The mode is NotOpen until open succeeds; a failed commit leaves it so.
        setMode(Mode::NotOpen);
        if (!writer || !writer->commit(error)) return false;
        return open(recordPath_, error);
    }

    Mode mode_ = Mode::NotOpen;
    QString path_, recordPath_;
    QByteArray samples_;
    QAudioFormat format_;
    int blockAlign_ = 2;
    qint64 position_ = 0;
    QBuffer buffer_;
    QPointer<QAudioSink> sink_;
    QPointer<QAudioSource> source_;
    std::unique_ptr<WaveWriter> writer_;
};

#endif

WavePreviewFactory& factory()
{
    static WavePreviewFactory f;
    return f;
}

}  // namespace

std::unique_ptr<WavePreview> createWavePreview()
{
    // A non-empty factory set by setWavePreviewFactory takes precedence over the build's own
    // preview.
    if (factory()) return factory()();
#ifdef SORVIX_HAVE_MULTIMEDIA
    return std::make_unique<SoundWavePreview>();
#else
    return std::make_unique<SilentWavePreview>();
#endif
}

void setWavePreviewFactory(WavePreviewFactory f)
{
    factory() = std::move(f);
}
