/*
 * Plays a table of wanted voices through OpenAL. A device is opened on the system default or as an
 * in-memory loopback, and both share one Impl that owns the context, the sources and the buffers.
 * Each sync() compares the wanted table with the voices it kept from the call before, frees those
 * no longer wanted, and starts or adjusts the others. Clips are uploaded on first use and cached
 * by clip id until collectBuffers() drops them. The al calls name no context, so makeContext()
 * must have succeeded before any of them.
 */
#include "platform/audio/audio_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#ifndef __EMSCRIPTEN__
#include <AL/alext.h>
#endif
#ifndef ALC_APIENTRY  // the browser's headers have no calling convention to name
#define ALC_APIENTRY
#endif

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/audio/audio_clip.h"

namespace vel {

namespace {

constexpr float kMaxAlPitch = 10.0f;   // OpenAL Soft's resampler limit is higher; keep it sane
constexpr float kMinAlPitch = 0.01f;   // OpenAL wants a positive pitch

using LoopbackOpen = ALCdevice*(ALC_APIENTRY*)(const ALCchar*);
using LoopbackFormatSupported = ALCboolean(ALC_APIENTRY*)(ALCdevice*, ALCsizei, ALCenum, ALCenum);
using LoopbackRender = void(ALC_APIENTRY*)(ALCdevice*, ALCvoid*, ALCsizei);

} // namespace

struct AudioDevice::Impl {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // Set only by openLoopback(); null on the default device, which makes render() return silence.
    LoopbackRender renderSamples = nullptr;

    // Remembers what the source was last started with, so sync() can tell a restart from a plain
    // update.
    struct Voice {
        ALuint source = 0;
        uint64_t playSerial = 0;
        uint64_t clipId = 0;
        bool started = false;
    };
    std::unordered_map<uint64_t, Voice> voices;  // by source key
    std::vector<ALuint> freeSources;
    std::unordered_map<uint64_t, ALuint> buffers;  // by clip id

    // Sources go before buffers, because OpenAL refuses to delete a buffer still attached to a
    // source. The context must be released before it is destroyed, and the device closes last.
    // Null checks let a half-opened Impl clean up after a failed open.
    ~Impl() {
        if (context) {
            for (auto& [key, v] : voices) {
                alSourceStop(v.source);
                alDeleteSources(1, &v.source);
            }
            if (!freeSources.empty()) alDeleteSources(static_cast<ALsizei>(freeSources.size()), freeSources.data());
            for (auto& [clip, b] : buffers) alDeleteBuffers(1, &b);
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
        if (device) alcCloseDevice(device);
    }

    bool makeContext(const ALCint* attributes, std::string& error) {
        context = alcCreateContext(device, attributes);
        if (!context || !alcMakeContextCurrent(context)) {
            error = "cannot create an audio context";
            return false;
        }
        // Distance and doppler are computed by the audio system; OpenAL only pans and mixes.
        alDistanceModel(AL_NONE);
        alDopplerFactor(0.0f);
        return true;
    }

    ALuint bufferFor(const AudioClip& clip) {
        auto it = buffers.find(clip.id());
        if (it != buffers.end()) return it->second;
        std::vector<int16_t> pcm(clip.sampleCount());
        // Samples lie in -1..1, so the scaled values stay within -32767..32767 and fit 16 bits;
        // 0.5 gives 16383.5, which rounds to 16384.
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>(std::lround(clip.samples()[i] * 32767.0f));
        ALuint b = 0;
        alGenBuffers(1, &b);
        if (alGetError() != AL_NO_ERROR) return 0;
        alBufferData(b, AL_FORMAT_MONO16, pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(int16_t)),
                     clip.sampleRate());
        buffers[clip.id()] = b;
        return b;
    }

    ALuint acquireSource() {
        if (!freeSources.empty()) {
            ALuint s = freeSources.back();
            freeSources.pop_back();
            return s;
        }
        ALuint s = 0;
        alGenSources(1, &s);
        if (alGetError() != AL_NO_ERROR) return 0;
        // Positions are relative to the listener, so sync() can pass listener-space directions and
        // never has to move the OpenAL listener.
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(s, AL_MAX_GAIN, 1.0f);
        return s;
    }

    // Detaching the buffer lets collectBuffers() delete it later. The source is pooled without
    // resetting its other settings, since sync() writes them again for its next voice.
    void releaseVoice(Voice& v) {
        alSourceStop(v.source);
        alSourcei(v.source, AL_BUFFER, 0);
        freeSources.push_back(v.source);
    }
};

AudioDevice::AudioDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
AudioDevice::~AudioDevice() = default;

std::unique_ptr<AudioDevice> AudioDevice::openDefault(std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->device = alcOpenDevice(nullptr);
    if (!impl->device) {
        error = "no audio device could be opened";
        return nullptr;
    }
    if (!impl->makeContext(nullptr, error)) return nullptr;
    return std::unique_ptr<AudioDevice>(new AudioDevice(std::move(impl)));
}

std::unique_ptr<AudioDevice> AudioDevice::openLoopback(int sampleRate, std::string& error) {
#ifdef __EMSCRIPTEN__
    // The browser's audio (Web Audio behind OpenAL) has no loopback.
    (void)sampleRate;
    error = "the loopback extension is missing";
    return nullptr;
#else
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        error = "the loopback extension is missing";
        return nullptr;
    }
    // Extension functions are looked up at run time, so each pointer has to be checked before use.
    auto open = reinterpret_cast<LoopbackOpen>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto supported =
        reinterpret_cast<LoopbackFormatSupported>(alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    auto render = reinterpret_cast<LoopbackRender>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!open || !supported || !render) {
        error = "the loopback functions are missing";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->device = open(nullptr);
    if (!impl->device) {
        error = "cannot open a loopback device";
        return nullptr;
    }
    if (!supported(impl->device, sampleRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
        error = "the loopback device cannot render float stereo";
        return nullptr;
    }
    // A loopback context has no hardware to take its format from, so channels, sample type and
    // rate are all given; the 0 ends the list.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, sampleRate, 0};
    if (!impl->makeContext(attributes, error)) return nullptr;
    impl->renderSamples = render;
    return std::unique_ptr<AudioDevice>(new AudioDevice(std::move(impl)));
#endif
}

void AudioDevice::setMasterGain(float gain) { alListenerf(AL_GAIN, std::clamp(gain, 0.0f, 1.0f)); }

void AudioDevice::sync(const std::unordered_map<uint64_t, VoiceState>& wanted) {
    Impl& d = *impl_;
    // Dropping voices first returns their sources to the pool, so a new key in the same call can
    // reuse one even when the device has no more to give.
    for (auto it = d.voices.begin(); it != d.voices.end();) {
        if (!wanted.count(it->first)) {
            d.releaseVoice(it->second);
            it = d.voices.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [key, state] : wanted) {
        if (!state.clip || state.clip->sampleCount() == 0) continue;
        auto it = d.voices.find(key);
        if (it == d.voices.end()) {
            ALuint s = d.acquireSource();
            if (!s) continue;  // out of device voices: this one stays silent
            it = d.voices.emplace(key, Impl::Voice{s, 0, 0, false}).first;
        }
        Impl::Voice& v = it->second;
        alSourcef(v.source, AL_GAIN, std::clamp(state.gain, 0.0f, 1.0f));
        alSourcef(v.source, AL_PITCH, std::clamp(state.pitch, kMinAlPitch, kMaxAlPitch));
        // Our z is ahead; OpenAL looks down -z.
        alSource3f(v.source, AL_POSITION, state.direction.x, state.direction.y, -state.direction.z);
        alSourcei(v.source, AL_LOOPING, state.loop ? AL_TRUE : AL_FALSE);
        // A new voice has started false and so always begins here. A clip that ran to its end
        // keeps its serial and is not played again until the serial or the clip changes.
        if (!v.started || v.playSerial != state.playSerial || v.clipId != state.clip->id()) {
            // OpenAL rejects a buffer change on a playing or paused source, so the stop comes
            // first. The offset set before the play call is where playback begins.
            alSourceStop(v.source);
            alSourcei(v.source, AL_BUFFER, static_cast<ALint>(d.bufferFor(*state.clip)));
            alSourcef(v.source, AL_SEC_OFFSET, std::max(0.0f, state.offset));
            alSourcePlay(v.source);
            v.started = true;
            v.playSerial = state.playSerial;
            v.clipId = state.clip->id();
        }
        // Read after the possible restart, so a voice that starts out paused is halted in this
        // same call. Only AL_PAUSED resumes, which keeps a finished voice from replaying.
        ALint alState = 0;
        alGetSourcei(v.source, AL_SOURCE_STATE, &alState);
        if (state.paused && alState == AL_PLAYING) alSourcePause(v.source);
        if (!state.paused && alState == AL_PAUSED) alSourcePlay(v.source);
    }
    alGetError();  // a failed call leaves the voice silent; nothing to report per frame
}

std::vector<float> AudioDevice::render(int frames) {
    // Two floats per frame, left then right: 512 frames give 1024 values. A negative count gives
    // an empty result.
    std::vector<float> out(static_cast<size_t>(std::max(0, frames)) * 2, 0.0f);
    if (impl_->renderSamples && frames > 0) impl_->renderSamples(impl_->device, out.data(), frames);
    return out;
}

void AudioDevice::collectBuffers(const std::vector<uint64_t>& liveClipIds) {
    Impl& d = *impl_;
    std::unordered_set<uint64_t> live(liveClipIds.begin(), liveClipIds.end());
    // A voice may still hold the buffer of a clip missing from the list; deleting it would fail
    // while erasing its entry lost the handle.
    for (auto& [key, v] : d.voices) live.insert(v.clipId);
    for (auto it = d.buffers.begin(); it != d.buffers.end();) {
        if (live.count(it->first)) {
            ++it;
            continue;
        }
        alDeleteBuffers(1, &it->second);
        it = d.buffers.erase(it);
    }
    // OpenAL keeps an error until it is read; clearing it here stops bufferFor() or
    // acquireSource() from taking it for their own.
    alGetError();
}

} // namespace vel
