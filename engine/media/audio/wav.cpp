/*
 * Turns the bytes of a RIFF WAVE sound into a mono float clip that the mixer can play. loadWav()
 * reads a whole file and decodeWav() takes bytes in memory; both end in decode(), which walks the
 * chunks, has parseFormat() check the fmt chunk and then converts frame by frame with sampleAt().
 * A failure goes through fail() to fill the caller's error text, and the result is then nullopt.
 * sampleAt() relies on parseFormat() having refused other layouts, so a new sample format must be
 * added to both.
 */
#include "engine/media/audio/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace lb {

namespace {

// Our clips are short effects and music loops; anything far larger is not a sound we made.
constexpr std::uintmax_t kMaxFileBytes = 64u * 1024u * 1024u;

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// WAV numbers are little-endian. Building them byte by byte works at any alignment and on any
// host: 44 AC gives 0xAC44, which is 44100.
uint16_t readU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t readU32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A chunk id for an error message; a garbage id must not put control bytes in the text.
std::string chunkId(const uint8_t* p) {
  std::string id(4, '?');
  for (int i = 0; i < 4; ++i)
    if (p[i] >= 0x20 && p[i] < 0x7F) id[i] = static_cast<char>(p[i]);
  return id;
}

// Returns false so that parseFormat() can report and leave in one statement. A caller that wants
// no text may pass a null error.
bool fail(std::string* error, const std::string& where, const std::string& why) {
  if (error) *error = where + ": " + why;
  return false;
}

// The fields of the fmt chunk that decoding needs. Once parseFormat() succeeds, tag is PCM or
// float, never extensible.
struct Format {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bits = 0;
};

bool parseFormat(std::span<const uint8_t> body, Format* fmt, const std::string& where,
                 std::string* error) {
  // The fields read below end with bits at offsets 14 and 15, hence 16 bytes. The byte rate at
  // offset 8 is skipped.
  if (body.size() < 16)
    return fail(error, where,
                "fmt chunk is " + std::to_string(body.size()) + " bytes, needs at least 16");
  const uint8_t* p = body.data();
  fmt->tag = readU16(p);
  fmt->channels = readU16(p + 2);
  fmt->sampleRate = readU32(p + 4);
  fmt->blockAlign = readU16(p + 12);
  fmt->bits = readU16(p + 14);
  if (fmt->tag == kFormatExtensible) {
    // The real format is the first two bytes of the sub-format GUID at offset 24.
    if (body.size() < 40 || readU16(p + 16) < 22)
      return fail(error, where, "extensible fmt chunk is too short");
    // Replacing the tag lets the checks below judge an extensible file like a plain one, and
    // refuse any other sub-format.
    fmt->tag = readU16(p + 24);
  }
  if (fmt->tag != kFormatPcm && fmt->tag != kFormatFloat)
    return fail(error, where,
                "unsupported sample format " + std::to_string(fmt->tag) + " (PCM or float only)");
  if (fmt->channels != 1 && fmt->channels != 2)
    return fail(error, where, std::to_string(fmt->channels) + " channels (mono or stereo only)");
  // The lower bound rules out a zero rate, which the mixer would not play; the upper one keeps the
  // later cast to int in range.
  if (fmt->sampleRate < 1000 || fmt->sampleRate > 384000)
    return fail(error, where, "implausible sample rate " + std::to_string(fmt->sampleRate));
  // sampleAt() chooses by bit width alone, which works only while each accepted width belongs to a
  // single tag.
  const bool pcmOk = fmt->tag == kFormatPcm && (fmt->bits == 8 || fmt->bits == 16);
  const bool floatOk = fmt->tag == kFormatFloat && fmt->bits == 32;
  if (!pcmOk && !floatOk)
    return fail(error, where,
                "unsupported " + std::to_string(fmt->bits) + "-bit " +
                    (fmt->tag == kFormatPcm ? "PCM" : "float") +
                    " samples (PCM 8/16-bit or 32-bit float only)");
  // decode() divides by blockAlign and steps through the data with it, so it must be exact and not
  // zero: 16-bit stereo needs 2 x 2 = 4.
  if (fmt->blockAlign != fmt->channels * (fmt->bits / 8))
    return fail(error, where,
                "block align " + std::to_string(fmt->blockAlign) + " does not match " +
                    std::to_string(fmt->channels) + " x " + std::to_string(fmt->bits) + " bits");
  return true;
}

// Reads one sample of one channel as a float in [-1, 1]; p must have bits / 8 readable bytes.
float sampleAt(const uint8_t* p, const Format& fmt) {
  switch (fmt.bits) {
    case 8:
      // 8-bit WAV samples are unsigned with silence at 128: 0 gives -1, 128 gives 0 and 255 gives
      // about 0.992.
      return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case 16:
      // The cast to int16_t restores the sign: 0x8000 becomes -32768 and gives -1, while 0x7FFF
      // gives just under 1.
      return static_cast<float>(static_cast<int16_t>(readU16(p))) / 32768.0f;
    default: {
      const uint32_t bits = readU32(p);
      float v;
      std::memcpy(&v, &bits, sizeof v);
      // A stored NaN would poison the whole mix; out-of-range values (infinity too) clip.
      return std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
    }
  }
}

// The two names differ for a file: the clip carries the stem, while errors show the whole path.
std::optional<PcmClip> decode(std::span<const uint8_t> bytes, const std::string& clipName,
                              const std::string& where, std::string* error) {
  if (bytes.size() < 12) {
    fail(error, where, "too short for a WAV file (" + std::to_string(bytes.size()) + " bytes)");
    return std::nullopt;
  }
  if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    fail(error, where, "not a RIFF WAVE file");
    return std::nullopt;
  }
  // Held in 64 bits so that adding 8 for the RIFF header cannot wrap, even for a size of
  // 0xFFFFFFFF.
  const uint64_t riffSize = readU32(bytes.data() + 4);
  if (riffSize + 8 > bytes.size()) {
    fail(error, where,
         "truncated: header says " + std::to_string(riffSize + 8) + " bytes, file has " +
             std::to_string(bytes.size()));
    return std::nullopt;
  }
  // Chunks past the declared RIFF size are not part of the sound.
  const std::size_t end = static_cast<std::size_t>(riffSize + 8);

  // Samples are converted only after the walk, so fmt and data may come in either order. A
  // repeated chunk replaces the earlier one, and chunks of other kinds are skipped.
  std::optional<Format> fmt;
  std::span<const uint8_t> data;
  bool haveData = false;
  std::size_t at = 12;
  // A whole chunk header must fit before end, which also keeps end - bodyAt below from going
  // negative.
  while (at + 8 <= end) {
    const uint8_t* header = bytes.data() + at;
    const uint64_t size = readU32(header + 4);
    const std::size_t bodyAt = at + 8;
    if (size > end - bodyAt) {
      fail(error, where,
           "chunk '" + chunkId(header) + "' at byte " + std::to_string(at) + " claims " +
               std::to_string(size) + " bytes, only " + std::to_string(end - bodyAt) + " remain");
      return std::nullopt;
    }
    const std::span<const uint8_t> body = bytes.subspan(bodyAt, static_cast<std::size_t>(size));
    if (std::memcmp(header, "fmt ", 4) == 0) {
      Format f;
      if (!parseFormat(body, &f, where, error)) return std::nullopt;
      fmt = f;
    } else if (std::memcmp(header, "data", 4) == 0) {
      data = body;
      haveData = true;
    }
    // Chunks are padded to an even length; the pad of the last chunk may be missing.
    at = bodyAt + static_cast<std::size_t>(size) + (size & 1);
  }
  if (!fmt) {
    fail(error, where, "no fmt chunk");
    return std::nullopt;
  }
  if (!haveData) {
    fail(error, where, "no data chunk");
    return std::nullopt;
  }
  // A partial frame at the end is dropped: 10 bytes of 16-bit stereo make 2 frames, and the last 2
  // bytes are ignored.
  const std::size_t frames = data.size() / fmt->blockAlign;
  if (frames == 0) {
    fail(error, where, "data chunk holds no samples");
    return std::nullopt;
  }

  PcmClip clip;
  clip.name = clipName;
  clip.sampleRate = static_cast<int>(fmt->sampleRate);
  clip.samples.resize(frames);
  const std::size_t bytesPerSample = fmt->bits / 8;
  for (std::size_t i = 0; i < frames; ++i) {
    const uint8_t* p = data.data() + i * fmt->blockAlign;
    float v = sampleAt(p, *fmt);
    // The right sample follows the left one within the frame. Averaging keeps the result in [-1,
    // 1], where a plain sum could reach 2.
    if (fmt->channels == 2) v = 0.5f * (v + sampleAt(p + bytesPerSample, *fmt));
    clip.samples[i] = v;
  }
  return clip;
}

}  // namespace

std::optional<PcmClip> decodeWav(std::span<const uint8_t> bytes, const std::string& name,
                                 std::string* error) {
  return decode(bytes, name, name, error);
}

std::optional<PcmClip> loadWav(const std::filesystem::path& file, std::string* error) {
  const std::string where = file.string();
  std::error_code ec;
  // The size is checked before the buffer is allocated, so an oversized file costs no memory. The
  // error_code form reports a missing file without throwing.
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) {
    fail(error, where, "cannot read: " + ec.message());
    return std::nullopt;
  }
  if (size > kMaxFileBytes) {
    fail(error, where, "too large for a sound (" + std::to_string(size) + " bytes)");
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  // Reading fewer bytes than the size found above counts as a failure. An empty file gets past
  // this point and is refused by decode() as too short.
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    fail(error, where, "cannot read the file");
    return std::nullopt;
  }
  return decode(bytes, file.stem().string(), where, error);
}

}  // namespace lb
