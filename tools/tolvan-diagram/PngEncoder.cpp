#include "PngEncoder.hpp"

#include <zlib.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace tolvan_diagram {

namespace {

/// Deflate's window: the bytes before a band that its back-references may reach.
constexpr std::size_t windowBytes = 32768;
/// Below this much filtered data a band of its own costs more in start-up than it saves.
constexpr std::size_t minBandBytes = 256 * 1024;
/// After the Up filter a diagram is 97-99 % zero bytes, and zlib's default level spends most of
/// its time on them: its lazy matcher hashes every position of every run of zeros. Its fast
/// matcher at a deeper search and with every position hashed (so the runs' ends, where the
/// matches with the row above begin, are found) makes files as small (4 % smaller to 1 % larger)
/// in two thirds of the time; hashing only a long match's start, as the fast levels do by
/// default, makes them half as large again.
constexpr int level = 3;
constexpr int goodLength = 8, insertLength = 258, niceLength = 258, chainLength = 32;
/// PNG's filter type 2: each byte minus the byte above it.
constexpr unsigned char filterUp = 2;
/// A chunk's length is a 31-bit number; bands longer than this are split.
constexpr std::size_t maxChunkBytes = std::size_t(1) << 30;

/// The rows of one band, filtered and compressed as a piece of one deflate stream.
struct Band {
    int first = 0, end = 0;
    std::string deflated;
    uLong adler = 1;
    std::size_t length = 0; ///< filtered bytes, for combining the checksums
    bool ok = false;
};

class Rows {
public:
    Rows(const QImage& image, int channels)
        : image_(image), channels_(channels),
          rowBytes_(1 + std::size_t(image.width()) * std::size_t(channels)) {}

    std::size_t rowBytes() const { return rowBytes_; }

    /// Row `y` with its filter byte into `out` (rowBytes() bytes). The source is 4 bytes a pixel
    /// in PNG's order (R, G, B, A); an RGB row leaves the alpha out.
    void filter(int y, unsigned char* out) const {
        const uchar* row = image_.constScanLine(y);
        const uchar* above = y > 0 ? image_.constScanLine(y - 1) : nullptr;
        const std::size_t width = std::size_t(image_.width());
        out[0] = filterUp;
        unsigned char* to = out + 1;
        if (channels_ == 4) {
            if (above)
                for (std::size_t i = 0; i < width * 4; ++i)
                    to[i] = static_cast<unsigned char>(row[i] - above[i]);
            else
                std::copy(row, row + width * 4, to);
            return;
        }
        if (above)
            for (std::size_t x = 0; x < width; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    to[3 * x + c] = static_cast<unsigned char>(row[4 * x + c] - above[4 * x + c]);
        else
            for (std::size_t x = 0; x < width; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    to[3 * x + c] = row[4 * x + c];
    }

private:
    const QImage& image_;
    int channels_;
    std::size_t rowBytes_;
};

/// Runs work(0) .. work(count - 1), one thread each, and waits for them.
void inParallel(int count, const std::function<void(int)>& work) {
    std::vector<std::thread> threads;
    threads.reserve(std::size_t(std::max(0, count - 1)));
    for (int i = 1; i < count; ++i)
        threads.emplace_back(work, i);
    work(0);
    for (std::thread& thread : threads)
        thread.join();
}

void deflateBand(const Rows& rows, Band& band, bool last) {
    z_stream stream{};
    // A raw stream: the one zlib header and checksum are written around all the bands.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    // The fast matcher reads its second parameter as the longest match whose positions it hashes.
    deflateTune(&stream, goodLength, insertLength, niceLength, chainLength);
    const std::size_t rowBytes = rows.rowBytes();
    if (band.first > 0) {
        // The bytes a single stream would have had before this band, so back-references reach
        // across the seam and the file is as small as one stream's.
        const int before = static_cast<int>(std::min<std::size_t>(
            std::size_t(band.first), (windowBytes + rowBytes - 1) / rowBytes));
        std::vector<unsigned char> previous(std::size_t(before) * rowBytes);
        for (int i = 0; i < before; ++i)
            rows.filter(band.first - before + i, previous.data() + std::size_t(i) * rowBytes);
        const std::size_t n = std::min(previous.size(), windowBytes);
        deflateSetDictionary(&stream, previous.data() + previous.size() - n, uInt(n));
    }
    const int groupRows = static_cast<int>(std::max<std::size_t>(1, 65536 / rowBytes));
    std::vector<unsigned char> filtered(std::size_t(groupRows) * rowBytes);
    std::array<unsigned char, 65536> out;
    band.adler = adler32(0, nullptr, 0);
    bool ok = true;
    for (int y = band.first; y < band.end && ok; y += groupRows) {
        const int count = std::min(groupRows, band.end - y);
        for (int i = 0; i < count; ++i)
            rows.filter(y + i, filtered.data() + std::size_t(i) * rowBytes);
        const std::size_t bytes = std::size_t(count) * rowBytes;
        band.adler = adler32_z(band.adler, filtered.data(), bytes);
        band.length += bytes;
        // A band ends on a byte boundary without ending the stream (a sync flush), so the next
        // band's bytes follow it as the stream's next blocks; the last band ends the stream.
        const int flush = y + count < band.end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        stream.next_in = filtered.data();
        stream.avail_in = uInt(bytes);
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            const int status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            band.deflated.append(reinterpret_cast<const char*>(out.data()),
                                 out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    band.ok = ok;
}

void putBigEndian(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

void putChunk(std::string& png, const char type[4], const char* data, std::size_t size) {
    putBigEndian(png, std::uint32_t(size));
    const std::size_t start = png.size();
    png.append(type, 4);
    png.append(data, size);
    const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(png.data() + start), size + 4);
    putBigEndian(png, std::uint32_t(crc));
}

void putChunk(std::string& png, const char type[4], const std::string& data) {
    putChunk(png, type, data.data(), data.size());
}

int cpusAvailable() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace

std::string encodePng(const QImage& source, int bands) {
    if (source.isNull())
        return {};
    // The filters read PNG's byte order, 4 bytes a pixel; the renderer already draws in it.
    QImage image = source;
    const QImage::Format format = image.format();
    if (format != QImage::Format_RGBA8888_Premultiplied && format != QImage::Format_RGBA8888 &&
        format != QImage::Format_RGBX8888)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                              : QImage::Format_RGBX8888);
    const int width = image.width(), height = image.height();
    const std::size_t rgbRow = 1 + std::size_t(width) * 3;
    if (bands <= 0)
        bands = static_cast<int>(std::clamp<std::size_t>(
            std::size_t(height) * rgbRow / minBandBytes, 1, std::size_t(cpusAvailable())));
    bands = std::clamp(bands, 1, height);

    const auto bandStart = [&](int i) {
        return static_cast<int>(std::int64_t(height) * i / bands);
    };
    // An opaque picture leaves its alpha out: a quarter less to compress, the same pixels.
    bool opaque = image.format() == QImage::Format_RGBX8888;
    if (!opaque) {
        std::atomic<bool> translucent = false;
        inParallel(bands, [&](int i) {
            for (int y = bandStart(i); y < bandStart(i + 1) && !translucent; ++y) {
                const uchar* row = image.constScanLine(y);
                for (int x = 0; x < width; ++x)
                    if (row[4 * x + 3] != 255) {
                        translucent = true;
                        break;
                    }
            }
        });
        opaque = !translucent;
    }
    if (!opaque && image.format() == QImage::Format_RGBA8888_Premultiplied)
        image = image.convertToFormat(QImage::Format_RGBA8888);
    const int channels = opaque ? 3 : 4;

    const Rows rows(image, channels);
    std::vector<Band> parts(std::size_t(bands), Band{});
    for (int i = 0; i < bands; ++i) {
        parts[std::size_t(i)].first = bandStart(i);
        parts[std::size_t(i)].end = bandStart(i + 1);
    }
    inParallel(bands, [&](int i) { deflateBand(rows, parts[std::size_t(i)], i == bands - 1); });

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putBigEndian(header, std::uint32_t(width));
    putBigEndian(header, std::uint32_t(height));
    header.push_back(8);                     // bits a channel
    header.push_back(opaque ? 2 : 6);        // RGB or RGBA
    header.append(std::string("\0\0\0", 3)); // deflate, adaptive filters, not interlaced
    putChunk(png, "IHDR", header);
    if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0) {
        std::string resolution;
        putBigEndian(resolution, std::uint32_t(std::max(0, image.dotsPerMeterX())));
        putBigEndian(resolution, std::uint32_t(std::max(0, image.dotsPerMeterY())));
        resolution.push_back(1); // per metre
        putChunk(png, "pHYs", resolution);
    }
    uLong adler = parts[0].adler;
    for (std::size_t i = 1; i < parts.size(); ++i)
        adler = adler32_combine(adler, parts[i].adler, z_off_t(parts[i].length));
    // zlib's header (deflate, a 32 KiB window, a fast level) before the first band and its
    // checksum after the last, each in a chunk of its own beside the bands' chunks.
    putChunk(png, "IDAT", std::string("\x78\x5e", 2));
    for (const Band& band : parts) {
        if (!band.ok)
            return {};
        for (std::size_t at = 0; at < band.deflated.size(); at += maxChunkBytes)
            putChunk(png, "IDAT", band.deflated.data() + at,
                     std::min(maxChunkBytes, band.deflated.size() - at));
    }
    std::string checksum;
    putBigEndian(checksum, std::uint32_t(adler));
    putChunk(png, "IDAT", checksum);
    putChunk(png, "IEND", std::string());
    return png;
}

} // namespace tolvan_diagram
