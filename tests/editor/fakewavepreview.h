// FakeWavePreview, a preview without sound for the play dialog tests.
#pragma once

#include <QByteArray>
#include <QStringList>

#include "editor/dialogs/wavepreview.h"
#include "platform/wave.h"

// A preview without sound: opening checks that the file is a wave file; a recording, when
// stopped, writes `recordedSamples` to its file.
class FakeWavePreview : public WavePreview {
public:
    // Opening closes first, so a refused or failed open leaves the preview NotOpen with no file
    // name. Without `sound` it fails before the file is read; otherwise `readWaveInfo` decides
    // whether the file is accepted.
    bool open(const QString& path, QString* error) override
    {
        close();
        if (!sound) {
            if (error) *error = QStringLiteral("no sound device");
            return false;
        }
        WaveInfo info;
        if (!readWaveInfo(path, info, error)) return false;
        path_ = path;
        // `opened` collects every successful open, including the reopen that ends a recording, so
        // tests can check which files were loaded and how often.
        opened << path;
        setMode(Mode::Stopped);
        return true;
    }
    void close() override
    {
        path_.clear();
        setMode(Mode::NotOpen);
    }
    Mode mode() const override { return mode_; }
    bool hasSound() const override { return sound; }
    QString fileName() const override { return path_; }
    void play() override
    {
        if (mode_ == Mode::Stopped || mode_ == Mode::Paused) setMode(Mode::Playing);
    }
    void pause() override
    {
        if (mode_ == Mode::Playing) setMode(Mode::Paused);
    }
    bool stop(QString* error) override
    {
        // Ending a recording writes `recordedSamples` in telephone format to the recording's path
        // and then reopens it, which leaves the preview Stopped and adds the path to `opened`. If
        // the write fails, it returns false and the mode stays Recording.
        if (mode_ == Mode::Recording) {
            // The path is copied because `open` calls `close`, which clears `path_`.
            const QString path = path_;
            if (!writeWaveFile(path, WaveFormat::telephone(), recordedSamples, error)) return false;
            return open(path, error);
        }
        // Stopping when nothing is open changes nothing but still reports success.
        if (mode_ != Mode::NotOpen) setMode(Mode::Stopped);
        return true;
    }
    // Seeks are only counted; the mode and position are untouched.
    void seekToStart() override { ++seeks; }
    void seekToEnd() override { ++seeks; }
    bool record(const QString& path, QString* error) override
    {
        // Recording depends on `canRecord`, not on `sound`. It neither closes nor checks a file
        // already open.
        if (!canRecord) {
            if (error) *error = QStringLiteral("no sound device");
            return false;
        }
        path_ = path;
        setMode(Mode::Recording);
        return true;
    }

    QByteArray recordedSamples = QByteArray(1600, '\x11');
    bool canRecord = true;
    bool sound = true;
    QStringList opened;
    int seeks = 0;

private:
    // `modeChanged` is emitted only on a real change, so repeated play or stop calls send no extra
    // signals.
    void setMode(Mode m)
    {
        if (m == mode_) return;
        mode_ = m;
        emit modeChanged();
    }
    QString path_;
    Mode mode_ = Mode::NotOpen;
};
