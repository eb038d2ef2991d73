/*
 * Turns a cue into sound in stages: the rate gate admits or drops it, its WAV image comes from the
 * cache or is synthesised from a few decaying sines, and a player made by the host sounds it. play
 * hops through the host's main thread, takes the background step only when no image is cached, and
 * ends in finish. The generation counter ties the stages together: stop and suspend raise it, and
 * finish drops a cue that carries an older number.
 */
#include "core/config/InteractionSounds.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>

namespace tolvan {

namespace {

struct Partial {
    double frequency; // hertz
    double length;    // seconds
    double level;     // fraction of full scale
};

constexpr double sampleRate = 24000;

// The spans point into static arrays, so they stay valid after the return; local arrays would not.
std::span<const Partial> partials(InteractionCue cue) {
    static constexpr Partial send[] = {{880, 0.075, 0.34}, {1760, 0.045, 0.08}};
    static constexpr Partial select[] = {{640, 0.045, 0.28}, {1920, 0.022, 0.06}};
    static constexpr Partial stop[] = {{330, 0.12, 0.28}, {220, 0.1, 0.12}};
    static constexpr Partial ready[] = {
        {523.25, 0.28, 0.22}, {783.99, 0.24, 0.15}, {1318.51, 0.19, 0.1}};
    static constexpr Partial attention[] = {{1174.66, 0.38, 0.23}, {2349.32, 0.2, 0.07}};
    static constexpr Partial error[] = {{196, 0.17, 0.24}, {233.08, 0.15, 0.15}};
    switch (cue.value) {
    case InteractionCue::send:
        return send;
    case InteractionCue::select:
        return select;
    case InteractionCue::stop:
        return stop;
    case InteractionCue::ready:
        return ready;
    case InteractionCue::attention:
        return attention;
    case InteractionCue::error:
        return error;
    }
    return send;
}

// Appends the low `bytes` bytes, lowest first: 48000 is 0xBB80 and goes out as 80 BB 00 00. At
// most 4, since shifting a 32-bit value by 32 or more is undefined.
void putLE(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putText(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

std::optional<InteractionCue> InteractionCue::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (InteractionCue(v).rawValue() == raw)
            return InteractionCue(v);
    return std::nullopt;
}

// The kind finished chooses no cue by itself and leaves the choice to `completed`. A new error
// wins over a completion, so both together give error, not ready.
std::optional<InteractionCue> InteractionCue::activity(bool completed,
                                                       std::optional<AttentionKind> newAttention) {
    if (newAttention) {
        switch (*newAttention) {
        case AttentionKind::question:
        case AttentionKind::plan:
        case AttentionKind::permission:
        case AttentionKind::blocked:
        case AttentionKind::asking:
            return InteractionCue(attention);
        case AttentionKind::error:
            return InteractionCue(error);
        case AttentionKind::finished:
            break;
        }
    }
    if (completed)
        return InteractionCue(ready);
    return std::nullopt;
}

std::string_view InteractionCue::rawValue() const {
    switch (value) {
    case send:
        return "send";
    case select:
        return "select";
    case stop:
        return "stop";
    case ready:
        return "ready";
    case attention:
        return "attention";
    case error:
        return "error";
    }
    return "send";
}

std::string_view InteractionCue::title() const {
    switch (value) {
    case send:
        return "Send";
    case select:
        return "Select";
    case stop:
        return "Stop";
    case ready:
        return "Reply ready";
    case attention:
        return "Needs you";
    case error:
        return "Error";
    }
    return "Send";
}

bool InteractionCue::isActivity() const {
    return value == ready || value == attention || value == error;
}

std::vector<std::uint8_t> InteractionCue::waveData() const {
    const std::span<const Partial> parts = partials(*this);
    double longest = 0;
    for (const Partial& p : parts)
        longest = std::max(longest, p.length);
    // The longest partial sets the length: 0.28 s for ready gives 6720 samples, 13440 data bytes
    // and an image of 13484 bytes.
    const auto count = static_cast<std::uint32_t>(longest * sampleRate);
    const std::uint32_t dataBytes = 2 * count;

    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    putText(out, "RIFF");
    // The RIFF size leaves out the first 8 bytes of the image: 44 - 8 = 36, plus the samples.
    putLE(out, 36 + dataBytes, 4);
    putText(out, "WAVE");
    putText(out, "fmt ");
    putLE(out, 16, 4);
    putLE(out, 1, 2);     // integer PCM
    putLE(out, 1, 2);     // one channel
    putLE(out, 24000, 4); // samples per second
    putLE(out, 48000, 4); // bytes per second
    putLE(out, 2, 2);     // bytes per frame
    putLE(out, 16, 2);    // bits per sample
    putText(out, "data");
    putLE(out, dataBytes, 4);

    for (std::uint32_t i = 0; i < count; ++i) {
        const double t = i / sampleRate;
        const double attack = std::min(t / 0.004, 1.0);
        double sum = 0;
        for (const Partial& p : parts) {
            // A shorter partial is over before the image ends. Past its length the release factor
            // would turn negative and bring the wave back upside down.
            if (!(t < p.length))
                continue;
            // The exponential alone still leaves e^-5, about 0.7 %, at the end; the last 12 ms
            // take it down to zero.
            const double release = std::min((p.length - t) / 0.012, 1.0);
            const double decay = std::exp(-5 * t / p.length);
            sum +=
                p.level * decay * attack * release * std::sin(6.283185307179586 * p.frequency * t);
        }
        // The levels in the tables add up to 0.47 at most, so this bound matters only for louder
        // ones: converting an out-of-range value to int16_t is undefined.
        sum = std::clamp(sum, -1.0, 1.0);
        const auto sample = static_cast<std::int16_t>(sum * 32767); // truncates toward zero
        putLE(out, static_cast<std::uint16_t>(sample), 2);
    }
    return out;
}

// Nothing is recorded until every check has passed, so a refused cue does not lengthen the wait.
// With ready let through at 10.0, attention is refused at 10.5 and passes at 10.8.
bool InteractionSoundGate::accept(InteractionCue cue, bool enabled, double volume, bool active,
                                  bool suspended, double now) {
    if (!enabled || !std::isfinite(volume) || !(volume > 0) || !active || suspended)
        return false;
    if (auto it = last.find(cue); it != last.end() && now - it->second < 0.08)
        return false;
    if (cue.isActivity()) {
        if (lastActivity && now - *lastActivity < 0.7)
            return false;
        lastActivity = now;
    }
    last[cue] = now;
    return true;
}

// Setting the wall clock does not disturb these seconds; their zero point is arbitrary, so only
// differences mean anything.
double SoundHost::uptime() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<SoundPlayer> SoundHost::makePlayer(const std::vector<std::uint8_t>&) {
    return std::make_unique<SoundPlayer>();
}

InteractionSounds::InteractionSounds(std::shared_ptr<SoundHost> host) : host_(std::move(host)) {}

InteractionSounds& InteractionSounds::shared() {
    static InteractionSounds instance;
    return instance;
}

// The gate records the cue here, before any player exists, so a cue that finish later drops still
// counts against the next one.
void InteractionSounds::play(InteractionCue cue, bool enabled, double volume) {
    if (!gate_.accept(cue, enabled, volume, host_->isAppActive(), suspensions_ > 0,
                      host_->uptime()))
        return;
    const std::uint64_t generation = generation_;
    std::shared_ptr<const std::vector<std::uint8_t>> cached;
    if (auto it = data_.find(cue); it != data_.end())
        cached = it->second;

    host_->onMain([this, cue, generation, cached, volume] {
        if (cached) {
            finish(cue, generation, cached, volume);
            return;
        }
        // The synthesis evaluates an exponential and a sine per partial and sample: keep it off
        // the main thread. The task captures only the cue, so it shares nothing.
        std::shared_ptr<SoundHost> host = host_;
        host->inBackground([this, host, cue, generation, volume] {
            auto image = std::make_shared<const std::vector<std::uint8_t>>(cue.waveData());
            host->onMain(
                [this, cue, generation, image, volume] { finish(cue, generation, image, volume); });
        });
    });
}

void InteractionSounds::finish(InteractionCue cue, std::uint64_t generation,
                               std::shared_ptr<const std::vector<std::uint8_t>> image,
                               double volume) {
    // A stop or suspension that came in while the image was made wins over the late sound.
    if (generation != generation_ || suspensions_ != 0 || !host_->isAppActive())
        return;
    // Stored only after the check above, so a cancelled synthesis is thrown away and the next play
    // makes the image again.
    data_[cue] = image;
    std::unique_ptr<SoundPlayer> player = host_->makePlayer(*image);
    if (!player)
        return;
    // Ended players go first; otherwise they would fill the three places and a sounding one would
    // be stopped for nothing.
    std::erase_if(players_, [](const std::unique_ptr<SoundPlayer>& p) { return !p->isPlaying(); });
    if (players_.size() >= 3) {
        players_.front()->stop();
        players_.erase(players_.begin());
    }
    player->setVolume(static_cast<float>(std::min(volume, 1.0)));
    players_.push_back(std::move(player));
    players_.back()->play();
}

// Works even when no player exists yet, as cues may still be in preparation. Cached images and the
// gate's times stay.
void InteractionSounds::stop() {
    ++generation_;
    for (auto& player : players_)
        player->stop();
    players_.clear();
}

void InteractionSounds::suspend() {
    ++suspensions_;
    stop();
}

// The generation stays raised, so cues in preparation when the suspension began do not sound
// afterwards.
void InteractionSounds::resume() {
    if (suspensions_ > 0)
        --suspensions_;
}

} // namespace tolvan
