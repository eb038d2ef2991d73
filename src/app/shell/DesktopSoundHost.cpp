/*
 * Plays short sound cues: WAVE bytes are decoded to 16-bit mono samples, scaled by the volume and
 * streamed in small pieces on a thread of their own. The host hands out players, and each player
 * starts at most one playback thread. Those threads are detached and may outlive both player and
 * host, so what they need is held by shared pointers. The result of a stream comes back through
 * the shared state, which remembers the last problem and posts a new one to the main queue.
 */
#include "app/shell/DesktopSoundHost.hpp"

#include "app/fleet/MainQueue.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace tolvan {

// Owned together by the host, its players and their running threads. The queue is held weakly, so
// a cue still sounding does not keep it alive.
struct DesktopSoundHost::Shared {
    std::weak_ptr<MainQueue> main;
    // Set once in the host's constructor and then called from playback threads without the lock,
    // several at a time if cues overlap.
    PcmStreamOpener open;
    std::function<void(const std::string&)> handler; // main thread only
    mutable std::mutex lock;
    std::optional<std::string> problem; // guarded by lock

    /// Keeps the outcome of one stream (nothing: it played); a reason that differs from the last
    /// one goes to the handler on the main thread.
    static void settle(const std::shared_ptr<Shared>& shared, std::optional<std::string> reason) {
        {
            // Held only to compare and store; the post below runs without it, so problem() never
            // waits for the queue.
            std::lock_guard<std::mutex> guard(shared->lock);
            // The same failure twice in a row is told once. With a success in between it is told
            // again, because the success clears the stored reason.
            if (shared->problem == reason)
                return;
            shared->problem = reason;
        }
        if (!reason)
            return;
        std::weak_ptr<Shared> weak = shared;
        if (auto queue = shared->main.lock())
            queue->post([weak, text = *reason] {
                // The handler is read here, on the main thread, where it is also set; that is why
                // it needs no lock.
                if (auto alive = weak.lock(); alive && alive->handler)
                    alive->handler(text);
            });
    }
};

namespace desktopsound {

// Puts the lowest byte first: 44 AC 00 00 gives 0xAC44, which is 44100. The caller checks that the
// bytes exist, and count may be 4 at most to fit the result.
std::uint32_t readLE(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

bool tagAt(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view tag) {
    return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, tag.data(), 4) == 0;
}

/// A cue starts at once instead of after the server's default buffer of about two seconds.
constexpr std::uint32_t targetLatencyMicroseconds = 50'000;

class PulseStream : public PcmStream {
public:
    PulseStream(const std::optional<std::string>& server, int rate) {
        pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(rate), 1};
        pa_buffer_attr attributes{};
        // In these attributes, the largest 32-bit value leaves the choice to the server.
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        // In bytes, two per sample: 44100 Hz gives 2 * 44100 * 50000 / 1000000 = 4410 bytes, or 50
        // ms. The product before the division is 4.41 billion, too large for 32 bits, hence the
        // wider type.
        attributes.tlength = static_cast<std::uint32_t>(2 * static_cast<std::uint64_t>(rate) *
                                                        targetLatencyMicroseconds / 1'000'000);
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        int error = 0;
        stream_ = pa_simple_new(server ? server->c_str() : nullptr, "Tolvan", PA_STREAM_PLAYBACK,
                                nullptr, "Interaction sound", &spec, nullptr, &attributes, &error);
        // A constructor that throws never reaches the destructor, so pa_simple_free is not called
        // with null.
        if (stream_ == nullptr)
            throw std::runtime_error(std::string("No sound server: ") + pa_strerror(error));
    }
    ~PulseStream() override { pa_simple_free(stream_); }
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    void write(std::span<const std::int16_t> samples) override {
        int error = 0;
        if (pa_simple_write(stream_, samples.data(), samples.size_bytes(), &error) < 0)
            throw std::runtime_error(std::string("Sound stream failed: ") + pa_strerror(error));
    }
    void drain() override {
        int error = 0;
        if (pa_simple_drain(stream_, &error) < 0)
            throw std::runtime_error(std::string("Sound stream failed: ") + pa_strerror(error));
    }
    // The error is ignored: the sound is being dropped anyway.
    void discard() override {
        int error = 0;
        pa_simple_flush(stream_, &error);
    }

private:
    pa_simple* stream_ = nullptr;
};

/// What a player shares with its playback thread.
struct PlayState {
    std::atomic<bool> playing{false};
    // Goes from false to true and is not reset, so a stopped player cannot sound again.
    std::atomic<bool> stopped{false};
};

/// Renders and streams one cue; the stop flag is looked at between pieces of 20 ms, so a stop
/// silences the cue within about the stream's latency.
void stream(const std::shared_ptr<DesktopSoundHost::Shared>& shared, PlayState& state,
            const std::vector<std::uint8_t>& wave, double volume) {
    std::optional<PcmSound> sound = renderWave(wave, volume);
    // A stop that arrives before this point means no stream is opened.
    if (!sound || state.stopped)
        return;
    // An exception that left the playback thread would end the program, so a failed open, write or
    // drain becomes a stored problem instead.
    try {
        std::unique_ptr<PcmStream> out = shared->open(sound->rate);
        // Told once the stream is open, not when the cue ends: an earlier problem clears while
        // this one sounds, and a failure further on sets it anew.
        DesktopSoundHost::Shared::settle(shared, std::nullopt);
        std::span<const std::int16_t> samples(sound->samples);
        // At 44100 Hz a piece is 882 samples, so 2000 samples go out as 882, 882 and 236. A rate
        // below 50 would give 0 and the loop would not advance, hence the minimum of 1.
        const std::size_t piece =
            std::max<std::size_t>(1, static_cast<std::size_t>(sound->rate) / 50);
        for (std::size_t at = 0; at < samples.size() && !state.stopped; at += piece)
            out->write(samples.subspan(at, std::min(piece, samples.size() - at)));
        // What was written may still be in the stream's buffer: a stop throws it away, while a
        // normal end waits for it so the tail is heard.
        if (state.stopped)
            out->discard();
        else
            out->drain();
    } catch (const std::exception& error) {
        DesktopSoundHost::Shared::settle(shared, std::string(error.what()));
    }
}

// Plays once. The started flag and the volume are plain fields, so calls on one player must come
// from one thread; only the PlayState is shared with playback.
class StreamPlayer : public SoundPlayer {
public:
    StreamPlayer(std::vector<std::uint8_t> wave, std::shared_ptr<DesktopSoundHost::Shared> shared)
        : wave_(std::move(wave)), shared_(std::move(shared)) {}
    /// A player let go of stops sounding (the playback thread ends by itself).
    ~StreamPlayer() override { state_->stopped = true; }
    StreamPlayer(const StreamPlayer&) = delete;
    StreamPlayer& operator=(const StreamPlayer&) = delete;

    bool isPlaying() const override { return state_->playing; }
    // Counts only until play(), which copies the volume into the thread.
    void setVolume(float volume) override { volume_ = volume; }
    void play() override {
        if (started_)
            return;
        started_ = true;
        // Set before the thread exists, so isPlaying() does not answer false while it is still
        // starting.
        state_->playing = true;
        // The thread takes the wave out of the player and shares the states, so the player may be
        // destroyed at once.
        std::thread([state = state_, shared = shared_, wave = std::move(wave_), volume = volume_] {
            desktopsound::stream(shared, *state, wave, volume);
            state->playing = false;
        }).detach();
    }
    // Returns without waiting; isPlaying() stays true until the thread has ended.
    void stop() override { state_->stopped = true; }

private:
    std::vector<std::uint8_t> wave_;
    std::shared_ptr<DesktopSoundHost::Shared> shared_;
    std::shared_ptr<PlayState> state_ = std::make_shared<PlayState>();
    float volume_ = 1;
    bool started_ = false;
};

} // namespace desktopsound

std::optional<PcmSound> renderWave(std::span<const std::uint8_t> wave, double volume) {
    using desktopsound::readLE;
    using desktopsound::tagAt;
    if (!tagAt(wave, 0, "RIFF") || !tagAt(wave, 8, "WAVE"))
        return std::nullopt;
    std::optional<int> rate;
    std::optional<std::span<const std::uint8_t>> data;
    // Chunks in any order; each is padded to an even length.
    for (std::size_t at = 12; at + 8 <= wave.size();) {
        const std::size_t size = readLE(wave, at + 4, 4);
        const std::size_t body = at + 8;
        // Compared with what is left instead of adding to the offset; the loop's condition keeps
        // body within the wave, so the subtraction cannot wrap.
        if (size > wave.size() - body)
            return std::nullopt; // cut short
        if (tagAt(wave, at, "fmt ")) {
            if (size < 16 || readLE(wave, body, 2) != 1 || readLE(wave, body + 2, 2) != 1 ||
                readLE(wave, body + 14, 2) != 16)
                return std::nullopt; // not 16-bit mono integer PCM
            const std::uint32_t perSecond = readLE(wave, body + 4, 4);
            if (perSecond == 0 || perSecond > 384'000)
                return std::nullopt;
            rate = static_cast<int>(perSecond);
        } else if (tagAt(wave, at, "data")) {
            data = wave.subspan(body, size);
        }
        // A chunk of 5 bytes is followed by one of padding, so the next starts 6 bytes after the
        // body.
        at = body + size + (size & 1);
    }
    if (!rate || !data)
        return std::nullopt;
    // std::clamp does not settle a NaN, so a volume that is not finite means silence; 1.5 becomes
    // 1.
    const double gain = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
    PcmSound sound{*rate, {}};
    sound.samples.reserve(data->size() / 2);
    // An odd last byte is half a sample and is left out. An empty data chunk gives a sound without
    // samples, not a refusal.
    for (std::size_t i = 0; i + 1 < data->size(); i += 2) {
        // The cast brings back the sign: FF FF reads as 65535 and becomes -1. With a gain of at
        // most 1, the scaled value still fits 16 bits.
        const auto sample = static_cast<std::int16_t>(readLE(*data, i, 2));
        sound.samples.push_back(static_cast<std::int16_t>(std::lround(sample * gain)));
    }
    return sound;
}

// Connects at each call, not here, so a missing server shows up as an exception when a cue is
// played.
PcmStreamOpener pulseStreams(std::optional<std::string> server) {
    return [server = std::move(server)](int rate) -> std::unique_ptr<PcmStream> {
        return std::make_unique<desktopsound::PulseStream>(server, rate);
    };
}

DesktopSoundHost::DesktopSoundHost(std::shared_ptr<MainQueue> main, PcmStreamOpener open)
    : shared_(std::make_shared<Shared>()) {
    shared_->main = main;
    shared_->open = std::move(open);
}

// Does not stop cues under way: their threads hold the shared state and finish by themselves.
DesktopSoundHost::~DesktopSoundHost() = default;

bool DesktopSoundHost::isAppActive() {
    // Without a callback the app counts as active.
    return appActive ? appActive() : true;
}

void DesktopSoundHost::onMain(std::function<void()> work) {
    // Work is dropped when the queue is gone.
    if (auto queue = shared_->main.lock())
        queue->post(std::move(work));
}

void DesktopSoundHost::inBackground(std::function<void()> work) {
    // Nothing waits for this thread, so the work must own all it uses.
    std::thread(std::move(work)).detach();
}

std::unique_ptr<SoundPlayer> DesktopSoundHost::makePlayer(const std::vector<std::uint8_t>& wave) {
    // Decodes the whole wave only to see that it can be played; the player decodes it again with
    // the volume it has when it starts.
    if (!renderWave(wave, 1))
        return nullptr;
    return std::make_unique<desktopsound::StreamPlayer>(wave, shared_);
}

void DesktopSoundHost::setProblemHandler(std::function<void(const std::string&)> handler) {
    shared_->handler = std::move(handler);
}

std::optional<std::string> DesktopSoundHost::problem() const {
    // The copy is made under the lock because a playback thread may be replacing the text.
    std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->problem;
}

} // namespace tolvan
