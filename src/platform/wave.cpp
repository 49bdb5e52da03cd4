// Wave file parsing and writing, the 58-byte empty wave of new recordings, and the wave layer's
// messages in both languages.
#include "wave.h"

#include "platform/filesave.h"
#include "platform/platformtexts.h"

#include <QFile>
#include <QtEndian>

#include <atomic>
#include <cstring>

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Bytes before the samples in a file this layer writes: RIFF header 12, fmt chunk 8 + 16, data
// chunk head 8.
constexpr int kHeaderSize = 44;
// The GUID of the PCM sub-format after its first two bytes (which repeat the format tag).
constexpr char kPcmGuidTail[14] = {0x00, 0x00, 0x00,       0x00, 0x10, 0x00,       char(0x80),
                                   0x00, 0x00, char(0xAA), 0x00, 0x38, char(0x9B), 0x71};

// The wave layer's messages are read in the language the engine's switch chose
// (setWaveTextLanguage).
std::atomic<bool> g_chineseWaveTexts{false};

// Reads the language flag at each call, so texts follow the latest setWaveTextLanguage.
QString text(const PlatformText& message)
{
    return message.text(g_chineseWaveTexts);
}

void setError(QString* error, const QString& text)
{
    if (error) *error = text;
}

uint16_t le16(const char* p)
{
    return qFromLittleEndian<uint16_t>(p);
}
uint32_t le32(const char* p)
{
    return qFromLittleEndian<uint32_t>(p);
}

// Checks a fmt chunk body and fills format from its first 16 bytes. When the layout is refused,
// format already holds the values read.
bool parseFormat(const QByteArray& chunk, WaveFormat& format, QString* error)
{
    if (chunk.size() < 16) {
        setError(error, text(ptxt::WaveFormatTooShort));
        return false;
    }
    const char* p = chunk.constData();
    uint16_t tag = le16(p);
    if (tag == kFormatExtensible) {
        // The extensible form needs 40 bytes. Its sub-format GUID starts at 24: its first two
        // bytes must be 1 and the next 14 must match kPcmGuidTail.
        if (chunk.size() < 40 || le16(p + 24) != kFormatPcm || memcmp(p + 26, kPcmGuidTail, 14) != 0) {
            setError(error, text(ptxt::WaveNotPcm));
            return false;
        }
    } else if (tag != kFormatPcm) {
        setError(error, text(ptxt::WaveNotPcmFormat).arg(tag));
        return false;
    }
    format.channels = le16(p + 2);
    format.sampleRate = le32(p + 4);
    format.bitsPerSample = le16(p + 14);
    uint16_t blockAlign = le16(p + 12);
    const uint16_t bits = format.bitsPerSample;
    // The stored block align must equal the computed one: 2 channels of 24 bits give 2 * 3 = 6, so
    // a file saying 8 is refused.
    if (format.channels < 1 || format.channels > 8 || format.sampleRate == 0 ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32) || blockAlign != format.blockAlign()) {
        setError(error, text(ptxt::WaveUnsupportedLayout));
        return false;
    }
    return true;
}

// Builds the canonical 44-byte header. The RIFF size counts the pad byte after odd data, and the
// data size does not: dataBytes 3 gives a RIFF size of 36 + 3 + 1 = 40 and a data size of 3.
QByteArray header(const WaveFormat& format, qint64 dataBytes)
{
    const qint64 pad = dataBytes & 1;
    QByteArray h(kHeaderSize, '\0');
    char* p = h.data();
    memcpy(p, "RIFF", 4);
    qToLittleEndian<uint32_t>(uint32_t(36 + dataBytes + pad), p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<uint32_t>(16, p + 16);
    qToLittleEndian<uint16_t>(kFormatPcm, p + 20);
    qToLittleEndian<uint16_t>(format.channels, p + 22);
    qToLittleEndian<uint32_t>(format.sampleRate, p + 24);
    qToLittleEndian<uint32_t>(format.byteRate(), p + 28);
    qToLittleEndian<uint16_t>(format.blockAlign(), p + 32);
    qToLittleEndian<uint16_t>(format.bitsPerSample, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<uint32_t>(uint32_t(dataBytes), p + 40);
    return h;
}

// Walks the chunks from offset 12 by their declared sizes and stops at the first data chunk that
// follows a fmt chunk. It leaves file open for the caller to read the samples.
bool readInfo(QFile& file, WaveInfo& info, QString* error)
{
    const QString name = file.fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, text(ptxt::WaveCannotOpen).arg(name, file.errorString()));
        return false;
    }
    const qint64 size = file.size();
    QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE") {
        setError(error, text(ptxt::WaveNotAWaveFile).arg(name));
        return false;
    }
    bool haveFormat = false;
    qint64 pos = 12;
    while (pos + 8 <= size) {
        file.seek(pos);
        QByteArray head = file.read(8);
        if (head.size() < 8) break;
        const qint64 chunkSize = le32(head.constData() + 4);
        const qint64 body = pos + 8;
        if (head.startsWith("fmt ")) {
            // A fmt chunk over 1024 bytes, or one running past the end of the file, is refused
            // before it is read.
            if (chunkSize > 1024 || body + chunkSize > size) {
                setError(error, text(ptxt::WaveBadFormatChunk).arg(name));
                return false;
            }
            QString why;
            if (!parseFormat(file.read(chunkSize), info.format, &why)) {
                setError(error, text(ptxt::WaveNamedReason).arg(name, why));
                return false;
            }
            haveFormat = true;
        } else if (head.startsWith("data")) {
            // A data chunk before any fmt chunk ends the scan, which is then reported as a missing
            // format chunk.
            if (!haveFormat) break;
            info.dataOffset = body;
            const qint64 bytes = std::min(chunkSize, size - body);
            // The size is cut to the bytes present, then to whole frames: a claim of 1000 with 999
            // bytes left and block align 4 gives 996.
            info.dataBytes = bytes - bytes % info.format.blockAlign();
            return true;
        }
        // A chunk of 5 bytes is followed by one pad byte, so the next chunk head is at body + 6.
        pos = body + chunkSize + (chunkSize & 1);  // chunks are padded to an even size
    }
    setError(error,
             text(ptxt::WaveNamedReason).arg(name, text(haveFormat ? ptxt::WaveNoDataChunk : ptxt::WaveNoFormatChunk)));
    return false;
}

}  // namespace

// info is assigned only on success, so a failed read leaves the caller's value unchanged.
bool readWaveInfo(const QString& path, WaveInfo& info, QString* error)
{
    QFile file(path);
    WaveInfo result;
    if (!readInfo(file, result, error)) return false;
    info = result;
    return true;
}

bool readWaveFile(const QString& path, WaveInfo& info, QByteArray& samples, QString* error)
{
    QFile file(path);
    WaveInfo result;
    if (!readInfo(file, result, error)) return false;
    file.seek(result.dataOffset);
    QByteArray data = file.read(result.dataBytes);
    // A short read, as from a file that shrank after its header was read, is an error.
    if (data.size() != result.dataBytes) {
        setError(error, text(ptxt::WaveReadError).arg(path));
        return false;
    }
    info = result;
    samples = std::move(data);
    return true;
}

bool writeWaveFile(const QString& path, const WaveFormat& format, const QByteArray& samples, QString* error)
{
    WaveWriter writer(path, format);
    if (!writer.open(error)) return false;
    // The result is not checked here: a failed write leaves the writer without a file, and commit
    // then reports the stored reason.
    writer.write(samples);
    return writer.commit(error);  // says why a write failed
}

QByteArray emptyWaveFileBytes()
{
    QByteArray b;
    auto tag = [&](const char* t) { b.append(t, 4); };
    auto u16 = [&](uint16_t v) {
        char p[2];
        qToLittleEndian(v, p);
        b.append(p, 2);
    };
    auto u32 = [&](uint32_t v) {
        char p[4];
        qToLittleEndian(v, p);
        b.append(p, 4);
    };
    const WaveFormat f = WaveFormat::telephone();
    tag("RIFF");
    // RIFF size 50 = 58 - 8: 4 for WAVE, 8 + 18 for fmt, 8 + 4 for fact and 8 for the data head.
    u32(50);
    tag("WAVE");
    tag("fmt ");
    // 18 = the 16 PCM bytes plus the 2-byte extension size, written below as 0.
    u32(18);
    u16(kFormatPcm);
    u16(f.channels);
    u32(f.sampleRate);
    u32(f.byteRate());
    u16(f.blockAlign());
    u16(f.bitsPerSample);
    u16(0);  // no format extension
    tag("fact");
    u32(4);
    u32(0);  // samples
    tag("data");
    u32(0);
    return b;
}

namespace {

// Why a new version of the wave file could not replace it: a target that is no regular file as
// mayReplace says it.
QString replacementFailure(const FileSave::Replacement& file, const QString& path)
{
    // A refused target carries its own complete message; other failures are wrapped with the path
    // and the reason.
    if (file.refused()) return file.errorText(g_chineseWaveTexts);
    return text(ptxt::WaveCannotWriteBecause).arg(path, file.reason(g_chineseWaveTexts));
}

}  // namespace

bool writeEmptyWaveFile(const QString& path, QString* error)
{
    return writeWaveFileBytes(path, emptyWaveFileBytes(), error);
}

bool writeWaveFileBytes(const QString& path, const QByteArray& bytes, QString* error)
{
    FileSave::Replacement file(path);
    // Stops at the first step that fails, and replacementFailure then gives that step's reason.
    if (file.open() && file.write(bytes) && file.commit()) return true;
    setError(error, replacementFailure(file, path));
    return false;
}

WaveWriter::WaveWriter(const QString& path, const WaveFormat& format) : path_(path), format_(format) {}

WaveWriter::~WaveWriter() = default;

bool WaveWriter::open(QString* error)
{
    error_.clear();
    // A new file would replace a device, a pipe or a folder rather than write into it.
    QString refusal;
    // Checked first, so a refused target is reported before any Replacement is made.
    if (!FileSave::mayReplace(path_, &refusal, g_chineseWaveTexts)) {
        setError(error, refusal);
        return false;
    }
    file_ = std::make_unique<FileSave::Replacement>(path_);
    // A header with zero sizes goes first as a placeholder, so the samples start at byte 44;
    // commit rewrites it with the real sizes.
    if (!file_->open() || !file_->write(header(format_, 0))) {
        setError(error, replacementFailure(*file_, path_));
        file_.reset();
        return false;
    }
    dataBytes_ = 0;
    return true;
}

// Refuses data that would push the RIFF size 36 + data + pad past 32 bits: with at most UINT32_MAX
// - 37 data bytes, that size is at most UINT32_MAX - 1.
bool WaveWriter::write(const QByteArray& samples)
{
    if (!file_) return false;
    // The sizes in the header are 32-bit.
    if (dataBytes_ + samples.size() > qint64(UINT32_MAX) - 37) {
        error_ = text(ptxt::WaveCannotWrite).arg(path_);
        // Dropping the Replacement ends the writing: later writes return false, and commit reports
        // error_.
        file_.reset();
        return false;
    }
    if (!file_->write(samples)) {
        error_ = replacementFailure(*file_, path_);
        file_.reset();
        return false;
    }
    dataBytes_ += samples.size();
    return true;
}

// Writes a pad byte after odd data, rewrites the header at offset 0 with the final dataBytes_,
// then commits. If the writer was never opened or a write failed, it reports error_ or a generic
// message. Either way the writer is spent afterwards, so a second commit fails.
bool WaveWriter::commit(QString* error)
{
    if (!file_) {
        setError(error, error_.isEmpty() ? text(ptxt::WaveCannotWrite).arg(path_) : error_);
        return false;
    }
    // An odd-sized data chunk is followed by a pad byte that it does not count.
    const bool ok = (!(dataBytes_ & 1) || file_->write(QByteArrayView("\0", 1))) &&
                    file_->writeAt(0, header(format_, dataBytes_)) && file_->commit();
    if (!ok) setError(error, replacementFailure(*file_, path_));
    file_.reset();
    return ok;
}

// Stored atomically, so it can be set while another thread reads the wave messages.
void setWaveTextLanguage(bool chinese)
{
    g_chineseWaveTexts = chinese;
}

QString waveCannotWriteText(const QString& path, const QString& reason)
{
    return text(ptxt::WaveCannotWriteBecause).arg(path, reason);
}
