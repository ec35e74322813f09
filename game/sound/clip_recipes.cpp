#include "game/sound/clip_recipes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace lookback {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// ---------------------------------------------------------------------------------------------
// Building blocks

// Noise source. Every clip seeds its own generator from its name, so a clip does not depend on
// which clips were made before it.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  double bipolar() { return 2.0 * uniform() - 1.0; }
  double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }

 private:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

std::uint64_t seedFor(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char ch : name) {
    h ^= static_cast<unsigned char>(ch);
    h *= 1099511628211ull;
  }
  return h;
}

// The buffer a clip is mixed into. A looping canvas wraps whatever runs past its end back onto
// its start, so ringing notes at the end of a loop carry on into its first bars.
class Canvas {
 public:
  Canvas(int rate, double seconds, bool loop)
      : rate_(rate),
        loop_(loop),
        data_(static_cast<std::size_t>(std::max(1L, std::lround(seconds * rate))), 0.0) {}

  int rate() const { return rate_; }
  long size() const { return static_cast<long>(data_.size()); }
  long index(double seconds) const { return std::lround(seconds * rate_); }
  const std::vector<double>& data() const { return data_; }

  void add(long i, double v) {
    const long n = size();
    if (loop_) {
      i %= n;
      if (i < 0) i += n;
    } else if (i < 0 || i >= n) {
      return;
    }
    data_[static_cast<std::size_t>(i)] += v;
  }

 private:
  int rate_;
  bool loop_;
  std::vector<double> data_;
};

// Runs `voice(t)` for every sample of [start, start + length) and adds it to the canvas, where
// t is the time since `start`. Short fades at both ends keep onsets, and filters still ringing
// when a voice stops, free of clicks.
template <class Voice>
void render(Canvas& c, double start, double length, Voice&& voice) {
  const long first = c.index(start);
  const long count = std::lround(length * c.rate());
  const double dt = 1.0 / c.rate();
  const double fadeIn = 0.001 * c.rate();
  const double fadeOut = std::min(0.002 * c.rate(), 0.25 * static_cast<double>(count));
  for (long k = 0; k < count; ++k) {
    const double v = voice(static_cast<double>(k) * dt);
    const double left = static_cast<double>(count - k);
    const double edge = std::min({1.0, static_cast<double>(k) / fadeIn, left / fadeOut});
    c.add(first + k, v * edge);
  }
}

double midiHz(double note) {
  return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}
double ramp(double t, double len) {
  return t <= 0.0 ? 0.0 : (t >= len ? 1.0 : t / len);
}
double decay(double t, double tau) {
  return t < 0.0 ? 0.0 : std::exp(-t / tau);
}
double smooth(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3.0 - 2.0 * x);
}
// 0 at t = 0, 1 at `peakAt`, 0 again at `len`, with smooth shoulders.
double bump(double t, double peakAt, double len) {
  if (t <= 0.0 || t >= len) return 0.0;
  if (t < peakAt) return smooth(t / peakAt);
  return 1.0 - smooth((t - peakAt) / (len - peakAt));
}

// Attack, decay, sustain and release (in seconds, the sustain as a level); the gate closes at
// `gate` seconds and the release starts from the level reached then.
struct Adsr {
  double attack, decay, sustain, release;
  double level(double t, double gate) const {
    const auto held = [this](double u) {
      if (u < attack) return u / attack;
      if (u < attack + decay) return 1.0 - (1.0 - sustain) * (u - attack) / decay;
      return sustain;
    };
    if (t < gate) return held(t);
    return held(gate) * std::max(0.0, 1.0 - (t - gate) / release);
  }
  double length(double gate) const { return gate + release; }
};

// Phase-accumulating oscillator. Saw and square use polyBLEP corrections so their edges do not
// alias; the triangle's harmonics fall fast enough to go without.
class Osc {
 public:
  explicit Osc(int rate, double phase = 0.0) : invRate_(1.0 / rate), phase_(phase) {}

  double sine(double hz) { return std::sin(kTwoPi * advance(hz)); }
  // Sine whose phase is pushed by `radians`: the carrier of an FM pair.
  double sinePm(double hz, double radians) { return std::sin(kTwoPi * advance(hz) + radians); }
  double triangle(double hz) { return 4.0 * std::abs(advance(hz) - 0.5) - 1.0; }
  double saw(double hz) {
    const double dt = stepOf(hz);
    const double p = advance(hz);
    return 2.0 * p - 1.0 - blep(p, dt);
  }
  double square(double hz) {
    const double dt = stepOf(hz);
    const double p = advance(hz);
    double q = p + 0.5;
    q -= std::floor(q);
    return (p < 0.5 ? 1.0 : -1.0) + blep(p, dt) - blep(q, dt);
  }
  // True in the sample where the phase wrapped: a pulse train at `hz`.
  bool tick(double hz) {
    const double before = phase_;
    advance(hz);
    return phase_ < before;
  }

 private:
  double stepOf(double hz) const { return std::clamp(hz * invRate_, 1e-9, 0.45); }
  double advance(double hz) {
    const double p = phase_;
    phase_ += stepOf(hz);
    phase_ -= std::floor(phase_);
    return p;
  }
  static double blep(double t, double dt) {
    if (t < dt) {
      t /= dt;
      return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
      t = (t - 1.0) / dt;
      return t * t + t + t + 1.0;
    }
    return 0.0;
  }
  double invRate_;
  double phase_;
};

// State-variable filter (trapezoidal form): stays stable while its cutoff sweeps every sample.
class Svf {
 public:
  struct Out {
    double low, band, high;
  };
  explicit Svf(int rate) : rate_(rate) {}
  Out process(double x, double cutoff, double q) {
    const double fc = std::clamp(cutoff, 10.0, 0.45 * rate_);
    const double g = std::tan(kPi * fc / rate_);
    const double k = 1.0 / std::max(q, 0.1);
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const double v3 = x - ic2_;
    const double v1 = a1 * ic1_ + a2 * v3;
    const double v2 = ic2_ + a2 * ic1_ + a3 * v3;
    ic1_ = 2.0 * v1 - ic1_;
    ic2_ = 2.0 * v2 - ic2_;
    return {v2, v1, x - k * v1 - v2};
  }
  double low(double x, double cutoff, double q = 0.707) { return process(x, cutoff, q).low; }
  // Band-pass with unity gain at the centre.
  double band(double x, double centre, double q) {
    return process(x, centre, q).band / std::max(q, 0.1);
  }

 private:
  double rate_;
  double ic1_ = 0.0;
  double ic2_ = 0.0;
};

class OnePole {
 public:
  OnePole(int rate, double cutoff) : a_(std::exp(-kTwoPi * cutoff / rate)) {}
  double low(double x) { return y_ = (1.0 - a_) * x + a_ * y_; }
  double high(double x) { return x - low(x); }

 private:
  double a_;
  double y_ = 0.0;
};

// ---------------------------------------------------------------------------------------------
// Instruments

// Plucked string (Karplus-Strong): a burst of filtered noise circulating in a tuned delay line.
// `brightness` (0..1) shapes the burst, `ring` is the time in seconds to fall by 60 dB.
void pluck(Canvas& c, Rng& rng, double start, double length, double hz, double gain,
           double brightness, double ring) {
  const int rate = c.rate();
  const double period = rate / hz;
  const long count = std::lround(length * rate);
  if (count <= 0 || period < 3.0) return;
  const long burst = std::max(2L, std::lround(period));
  std::vector<double> excite(static_cast<std::size_t>(burst));
  OnePole soft(rate, 400.0 + 9000.0 * brightness * brightness);
  double mean = 0.0;
  for (double& e : excite) mean += (e = soft.low(rng.bipolar()));
  mean /= static_cast<double>(burst);
  // Plucking a fifth of the way along the string hollows out every fifth harmonic.
  const long pos = std::max(1L, burst / 5);
  std::vector<double> shaped(excite.size());
  for (long i = 0; i < burst; ++i) {
    const double back = i >= pos ? excite[static_cast<std::size_t>(i - pos)] - mean : 0.0;
    shaped[static_cast<std::size_t>(i)] = excite[static_cast<std::size_t>(i)] - mean - 0.6 * back;
  }
  const double loss = std::pow(0.001, 1.0 / (hz * ring));
  const double delay = period - 0.5;
  std::vector<double> y(static_cast<std::size_t>(count), 0.0);
  const auto at = [&y](double x) {
    if (x < 0.0) return 0.0;
    const auto i = static_cast<std::size_t>(x);
    const double f = x - static_cast<double>(i);
    return y[i] * (1.0 - f) + y[i + 1] * f;
  };
  const double tail = std::min(0.03, 0.5 * length) * rate;
  const double fadeIn = 0.001 * rate;
  const long first = c.index(start);
  for (long n = 0; n < count; ++n) {
    const double x = n < burst ? shaped[static_cast<std::size_t>(n)] : 0.0;
    const double fed = 0.5 * (at(n - delay) + at(n - delay - 1.0));
    y[static_cast<std::size_t>(n)] = x + loss * fed;
    const double left = static_cast<double>(count - n);
    const double fade = std::min({left < tail ? left / tail : 1.0, ramp(n, fadeIn)});
    c.add(first + n, gain * fade * y[static_cast<std::size_t>(n)]);
  }
}

// Brass-like tone: two slightly detuned saws through a low-pass that opens with the envelope.
// `wah` adds a vowel-like swell of the filter across the note.
void brass(Canvas& c, double start, double gate, double hz, double gain, double vibrato,
           double wah) {
  const Adsr env{0.025, 0.12, 0.75, 0.09};
  render(c, start, env.length(gate),
         [=, a = Osc(c.rate()), b = Osc(c.rate(), 0.37), f = Svf(c.rate())](double t) mutable {
           const double e = env.level(t, gate);
           const double vib = 1.0 + vibrato * std::sin(kTwoPi * 5.5 * t) * ramp(t - 0.12, 0.2);
           const double x = 0.5 * (a.saw(hz * vib) + b.saw(hz * vib * 1.004));
           const double swell = wah > 0.0 ? wah * bump(t, 0.35 * gate, gate + 0.05) : 0.0;
           return gain * e * f.low(x, hz * (1.5 + 5.0 * e + swell), 0.9);
         });
}

// Soft flute: a sine with a touch of its octave, breath noise and a slow vibrato.
void flute(Canvas& c, Rng& rng, double start, double gate, double hz, double gain) {
  const Adsr env{0.09, 0.2, 0.8, 0.25};
  render(c, start, env.length(gate),
         [=, &rng, o = Osc(c.rate()), o2 = Osc(c.rate()), air = Svf(c.rate())](double t) mutable {
           const double e = env.level(t, gate);
           const double vib = 1.0 + 0.005 * std::sin(kTwoPi * 4.8 * t) * ramp(t - 0.2, 0.3);
           const double tone = o.sine(hz * vib) + 0.12 * o2.sine(2.0 * hz * vib);
           const double breath = air.band(rng.bipolar(), 2.0 * hz, 3.0);
           return gain * e * (tone + 0.08 * breath);
         });
}

// Sustained chord note: detuned saws, dark and slow, for the sad loop.
void pad(Canvas& c, double start, double gate, double hz, double gain) {
  const Adsr env{0.5, 0.4, 0.8, 0.9};
  render(c, start, env.length(gate),
         [=, a = Osc(c.rate()), b = Osc(c.rate(), 0.5), f = Svf(c.rate())](double t) mutable {
           const double x = 0.5 * (a.saw(hz * 0.997) + b.saw(hz * 1.003));
           return gain * env.level(t, gate) * f.low(x, 900.0, 0.6);
         });
}

// Short square-wave note for the fight loop's lead.
void squareLead(Canvas& c, double start, double gate, double hz, double gain) {
  const Adsr env{0.004, 0.07, 0.45, 0.05};
  render(c, start, env.length(gate), [=, o = Osc(c.rate()), f = Svf(c.rate())](double t) mutable {
    return gain * env.level(t, gate) * f.low(o.square(hz), 2600.0, 0.8);
  });
}

// Punchy saw bass with a closing filter.
void sawBass(Canvas& c, double start, double gate, double hz, double gain) {
  const Adsr env{0.003, 0.1, 0.6, 0.04};
  render(c, start, env.length(gate), [=, o = Osc(c.rate()), f = Svf(c.rate())](double t) mutable {
    const double e = env.level(t, gate);
    return gain * e * f.low(o.saw(hz), 180.0 + 900.0 * decay(t, 0.06), 1.1);
  });
}

void kickDrum(Canvas& c, double start, double gain) {
  render(c, start, 0.35, [=, o = Osc(c.rate())](double t) mutable {
    return gain * decay(t, 0.11) * o.sine(48.0 + 110.0 * decay(t, 0.035));
  });
}

void snareDrum(Canvas& c, Rng& rng, double start, double gain) {
  render(c, start, 0.22,
         [=, &rng, o = Osc(c.rate()), hp = OnePole(c.rate(), 1800.0)](double t) mutable {
           const double tone = o.sine(185.0 + 40.0 * decay(t, 0.01)) * decay(t, 0.045);
           const double rattle = hp.high(rng.bipolar()) * decay(t, 0.055);
           return gain * (0.55 * tone + rattle);
         });
}

void hiHat(Canvas& c, Rng& rng, double start, double gain, double tau) {
  render(c, start, 6.0 * tau, [=, &rng, f = Svf(c.rate())](double t) mutable {
    return gain * decay(t, tau) * f.process(rng.bipolar(), 7500.0, 0.8).high;
  });
}

// Tuned drum: a low tone that settles onto its pitch, with a soft noise thud.
void timpani(Canvas& c, Rng& rng, double start, double hz, double gain) {
  render(c, start, 0.9,
         [=, &rng, o = Osc(c.rate()), lp = OnePole(c.rate(), 500.0)](double t) mutable {
           const double tone = o.sine(hz * (1.0 + 0.15 * decay(t, 0.04))) * decay(t, 0.35);
           return gain * (tone + 0.4 * lp.low(rng.bipolar()) * decay(t, 0.03));
         });
}

// ---------------------------------------------------------------------------------------------
// Effect pieces shared by several clips

// One step on a stone floor: a low knock and a short scuff.
void footstep(Canvas& c, Rng& rng, double start, double gain) {
  render(c, start, 0.14,
         [=, &rng, o = Osc(c.rate()), lp = OnePole(c.rate(), 1400.0)](double t) mutable {
           const double knock = o.sine(85.0 + 60.0 * decay(t, 0.01)) * decay(t, 0.03);
           const double scuff = lp.low(rng.bipolar()) * decay(t, 0.018);
           return gain * (0.8 * knock + 1.2 * scuff);
         });
}

// A deep body blow: a falling sine and a dull crack.
void thump(Canvas& c, Rng& rng, double start, double gain, double lowHz, double tau) {
  render(c, start, 6.0 * tau,
         [=, &rng, o = Osc(c.rate()), lp = OnePole(c.rate(), 900.0)](double t) mutable {
           const double body = o.sine(lowHz + 120.0 * decay(t, 0.03)) * decay(t, tau);
           return gain * (body + 0.6 * lp.low(rng.bipolar()) * decay(t, 0.02));
         });
}

// A swish of air: band-passed noise whose centre glides from `fromHz` to `toHz`.
void swish(Canvas& c, Rng& rng, double start, double length, double fromHz, double toHz,
           double gain) {
  render(c, start, length, [=, &rng, f = Svf(c.rate())](double t) mutable {
    const double x = t / length;
    const double centre = fromHz * std::pow(toHz / fromHz, x);
    return gain * bump(t, 0.6 * length, length) * f.band(rng.bipolar(), centre, 1.6);
  });
}

// Formant frequencies of a sung vowel, in Hz, with the relative levels of the upper two.
struct Vowel {
  double f1, f2, f3, g2, g3;
};
constexpr Vowel kVowelA{800.0, 1200.0, 2800.0, 0.5, 0.25};
constexpr Vowel kVowelO{450.0, 800.0, 2830.0, 0.45, 0.15};
constexpr Vowel kVowelE{530.0, 1840.0, 2480.0, 0.45, 0.25};
constexpr Vowel kVowelI{300.0, 2300.0, 3000.0, 0.55, 0.3};

// One laugh syllable: a breathy "h" and then the vowel, the pitch gliding from `fromHz` to
// `toHz`. A saw stands in for the vocal folds and three band-passes shape the vowel.
void syllable(Canvas& c, Rng& rng, double start, double length, const Vowel& v, double fromHz,
              double toHz, double gain, double breath) {
  // The voice runs on a little past the vowel so the formant filters can ring out.
  render(c, start, length + 0.04,
         [=, &rng, o = Osc(c.rate()), f1 = Svf(c.rate()), f2 = Svf(c.rate()),
          f3 = Svf(c.rate())](double t) mutable {
           const double x = std::min(1.0, t / length);
           const double hz = fromHz + (toHz - fromHz) * x;
           const double voiced = ramp(t - 0.02, 0.015) * std::pow(1.0 - x, 0.8);
           const double aspirate = bump(t, 0.012, 0.05) + 0.15 * voiced;
           const double src = voiced * o.saw(hz * (1.0 + 0.01 * std::sin(kTwoPi * 9.0 * t))) +
                              breath * aspirate * rng.bipolar();
           const double shaped = f1.band(src, v.f1, v.f1 / 90.0) +
                                 v.g2 * f2.band(src, v.f2, v.f2 / 110.0) +
                                 v.g3 * f3.band(src, v.f3, v.f3 / 150.0);
           return gain * shaped;
         });
}

// A ringing partial of a struck metal object.
void partial(Canvas& c, double start, double hz, double gain, double tau) {
  render(c, start, 6.0 * tau,
         [=, o = Osc(c.rate())](double t) mutable { return gain * decay(t, tau) * o.sine(hz); });
}

// ---------------------------------------------------------------------------------------------
// Effects

void whistle(Canvas& c, Rng& rng) {
  // A quick rise, a breath, then a longer fall: the cheeky two-tone whistle.
  const auto tone = [&](double start, double length, double fromHz, double toHz) {
    render(c, start, length, [=, &rng, o = Osc(c.rate()), air = Svf(c.rate())](double t) mutable {
      const double hz = fromHz + (toHz - fromHz) * smooth(t / length);
      const double vib = 1.0 + 0.006 * std::sin(kTwoPi * 7.0 * t);
      const double env = ramp(t, 0.03) * std::min(1.0, (length - t) / 0.07);
      return env * (0.8 * o.sine(hz * vib) + 0.2 * air.band(rng.bipolar(), hz, 8.0));
    });
  };
  tone(0.0, 0.26, 1350.0, 2500.0);
  tone(0.36, 0.5, 2600.0, 1250.0);
}

void hit(Canvas& c, Rng& rng) {
  // Cartoon "bonk": a falling thump with a hollow wooden knock on top.
  thump(c, rng, 0.0, 0.9, 65.0, 0.09);
  partial(c, 0.0, 610.0, 0.45, 0.05);
  partial(c, 0.0, 1330.0, 0.25, 0.025);
  render(c, 0.0, 0.4, [o = Osc(c.rate())](double t) mutable {
    return 0.2 * bump(t, 0.03, 0.4) * o.sine(520.0 - 300.0 * t);
  });
}

void hehe(Canvas& c, Rng& rng) {
  syllable(c, rng, 0.0, 0.11, kVowelE, 320.0, 290.0, 1.0, 0.6);
  syllable(c, rng, 0.17, 0.13, kVowelE, 300.0, 255.0, 0.85, 0.6);
}

void attackWindup(Canvas& c, Rng& rng) {
  // A rising, trembling pull with a swelling rush of air: something is about to happen.
  const double length = 0.95;
  render(c, 0.0, length,
         [=, &rng, o = Osc(c.rate()), trem = Osc(c.rate()), f = Svf(c.rate()),
          air = Svf(c.rate())](double t) mutable {
           const double x = t / length;
           const double hz = 110.0 * std::pow(2.0, 2.0 * x);
           const double shake = 0.75 + 0.25 * trem.sine(5.0 + 18.0 * x);
           const double env = ramp(t, 0.05) * std::min(1.0, (length - t) / 0.06);
           const double tone = f.low(o.saw(hz), 300.0 + 2800.0 * x, 1.2);
           const double rush = air.band(rng.bipolar(), 500.0 + 3500.0 * x, 2.0);
           return env * (0.7 * shake * tone + 0.35 * x * rush);
         });
}

void steps(Canvas& c, Rng& rng) {
  // A soldier's four steps, the last of them with his gear jingling.
  for (int i = 0; i < 4; ++i) {
    const double at = 0.02 + 0.3 * i;
    footstep(c, rng, at, i % 2 == 0 ? 1.0 : 0.8);
    render(c, at + 0.01, 0.12, [&rng, hp = Svf(c.rate())](double t) mutable {
      return 0.15 * decay(t, 0.03) * hp.band(rng.bipolar(), 5200.0, 3.0);
    });
    partial(c, at + 0.01, 3150.0 + 90.0 * i, 0.05, 0.04);
  }
}

void killBlow(Canvas& c, Rng& rng) {
  swish(c, rng, 0.0, 0.17, 3800.0, 900.0, 0.9);
  thump(c, rng, 0.15, 1.0, 45.0, 0.13);
  render(c, 0.15, 0.06, [&rng, lp = OnePole(c.rate(), 3500.0)](double t) mutable {
    return 0.7 * decay(t, 0.012) * lp.low(rng.bipolar());
  });
  // A short metallic ring from the blade.
  render(c, 0.15, 0.6, [m = Osc(c.rate()), o = Osc(c.rate())](double t) mutable {
    return 0.22 * decay(t, 0.12) * o.sinePm(1180.0, 2.2 * decay(t, 0.05) * m.sine(1180.0 * 1.41));
  });
}

void kick(Canvas& c, Rng& rng) {
  swish(c, rng, 0.0, 0.13, 700.0, 2800.0, 0.7);
  thump(c, rng, 0.1, 1.0, 40.0, 0.12);
}

void deathMusic(Canvas& c, Rng&) {
  // The comic sad trombone: three falling "wah"s and a long wobbling last note.
  brass(c, 0.0, 0.34, midiHz(50), 0.7, 0.004, 4.0);
  brass(c, 0.42, 0.34, midiHz(49), 0.7, 0.004, 4.0);
  brass(c, 0.84, 0.34, midiHz(48), 0.7, 0.004, 4.0);
  brass(c, 1.26, 1.3, midiHz(47), 0.75, 0.025, 2.5);
}

void frogCroak(Canvas& c, Rng& rng) {
  // A sparkle of magic running up, then the frog's "rib-bit".
  for (int i = 0; i < 8; ++i) {
    const double hz = midiHz(84.0 + std::array{0, 2, 4, 7, 9, 12, 14, 16}[i]);
    render(c, 0.045 * i, 0.25, [=, m = Osc(c.rate()), o = Osc(c.rate())](double t) mutable {
      return 0.22 * decay(t, 0.06) * o.sinePm(hz, 0.8 * m.sine(hz * 2.0));
    });
  }
  const auto croak = [&](double start, double length, double rateHz, double formant) {
    render(c, start, length,
           [=, &rng, pulse = Osc(c.rate()), lp = OnePole(c.rate(), 3000.0), f1 = Svf(c.rate()),
            f2 = Svf(c.rate())](double t) mutable {
             const double kickIn = pulse.tick(rateHz * (1.0 + 0.05 * rng.bipolar())) ? 1.0 : 0.0;
             const double src = lp.low(kickIn) * 6.0;
             const double glide = formant * (1.0 + 0.2 * t / length);
             const double shaped = f1.band(src, glide, 7.0) + 0.5 * f2.band(src, 2.5 * glide, 6.0);
             return bump(t, 0.04, length) * shaped;
           });
  };
  croak(0.45, 0.24, 46.0, 430.0);
  croak(0.8, 0.3, 38.0, 520.0);
}

void winePour(Canvas& c, Rng& rng) {
  // A stream of wine with four glugs of bubbles in it.
  const double length = 1.15;
  render(c, 0.0, length, [=, &rng, f = Svf(c.rate()), wobble = Osc(c.rate())](double t) mutable {
    const double centre = 2200.0 + 500.0 * wobble.sine(9.0);
    return 0.22 * bump(t, 0.1, length) * f.band(rng.bipolar(), centre, 2.0);
  });
  for (int glug = 0; glug < 4; ++glug) {
    const int bubbles = 4 + glug % 2;
    for (int b = 0; b < bubbles; ++b) {
      const double at = 0.08 + 0.24 * glug + rng.between(0.0, 0.07);
      const double hz = rng.between(330.0, 850.0);
      const double tau = rng.between(0.012, 0.03);
      render(c, at, 6.0 * tau, [=, o = Osc(c.rate())](double t) mutable {
        return 0.5 * decay(t, tau) * o.sine(hz * (1.0 + 3.0 * t));
      });
    }
  }
}

void crownHit(Canvas& c, Rng& rng) {
  // The crown lands on a head: a dull knock under a bright, inharmonic metal clank.
  thump(c, rng, 0.0, 0.8, 60.0, 0.08);
  const std::array<std::pair<double, double>, 4> partials{
      {{1.0, 0.5}, {2.32, 0.3}, {3.91, 0.18}, {5.1, 0.1}}};
  const std::array gains{0.5, 0.3, 0.2, 0.12};
  for (std::size_t i = 0; i < partials.size(); ++i) {
    partial(c, 0.005, 560.0 * partials[i].first, gains[i], partials[i].second * 0.4);
  }
  render(c, 0.005, 0.3, [m = Osc(c.rate()), o = Osc(c.rate())](double t) mutable {
    return 0.3 * decay(t, 0.05) * o.sinePm(1900.0, 3.0 * decay(t, 0.02) * m.sine(1900.0 * 1.37));
  });
}

void click(Canvas& c, Rng& rng) {
  render(c, 0.0, 0.07, [&rng, o = Osc(c.rate())](double t) mutable {
    return decay(t, 0.009) * o.sine(1900.0) + 0.4 * decay(t, 0.002) * rng.bipolar();
  });
}

void doorOpen(Canvas& c, Rng& rng) {
  // Stick-slip creak of the hinge: an uneven pulse train through a few wooden resonances, then
  // the door comes to rest against the wall.
  const double length = 1.05;
  render(c, 0.0, length,
         [=, &rng, pulse = Osc(c.rate()), f1 = Svf(c.rate()), f2 = Svf(c.rate()),
          f3 = Svf(c.rate())](double t) mutable {
           const double rateHz = 26.0 + 38.0 * std::sin(kPi * t / length) + 6.0 * rng.bipolar();
           const double src = pulse.tick(rateHz) ? 4.0 : 0.0;
           const double shaped = f1.band(src, 650.0, 9.0) + 0.6 * f2.band(src, 1400.0, 8.0) +
                                 0.3 * f3.band(src, 2900.0, 6.0);
           return bump(t, 0.15, length) * shaped;
         });
  thump(c, rng, 1.1, 0.6, 55.0, 0.06);
}

void wearHat(Canvas& c, Rng& rng) {
  render(c, 0.0, 0.13, [&rng, lp = OnePole(c.rate(), 900.0)](double t) mutable {
    return 0.8 * bump(t, 0.01, 0.13) * lp.low(rng.bipolar());
  });
  render(c, 0.03, 0.24, [o = Osc(c.rate())](double t) mutable {
    return 0.6 * decay(t, 0.05) * o.sine(300.0 + 900.0 * (1.0 - decay(t, 0.03)));
  });
}

void eyeMove(Canvas& c, Rng&) {
  // Two quick rising blips: the eyes dart one way and back.
  for (int i = 0; i < 2; ++i) {
    const double base = i == 0 ? 820.0 : 980.0;
    render(c, 0.11 * i, 0.1, [=, o = Osc(c.rate())](double t) mutable {
      return 0.7 * decay(t, 0.028) * o.triangle(base + 500.0 * ramp(t, 0.05));
    });
  }
}

void sniff(Canvas& c, Rng& rng) {
  // Two breaths in through the nose: hissy noise that swells and stops.
  const auto breath = [&](double start, double length, double gain) {
    render(c, start, length,
           [=, &rng, hp = OnePole(c.rate(), 2200.0), f = Svf(c.rate())](double t) mutable {
             return gain * bump(t, 0.7 * length, length) *
                    f.band(hp.high(rng.bipolar()), 4200.0, 1.2);
           });
  };
  breath(0.0, 0.13, 0.8);
  breath(0.19, 0.22, 1.0);
}

void drink(Canvas& c, Rng& rng) {
  // Two gulps: a throat knock with a short rising "glk".
  for (int i = 0; i < 2; ++i) {
    const double at = 0.02 + 0.3 * i;
    thump(c, rng, at, 0.6, 110.0, 0.04);
    render(c, at + 0.01, 0.2, [o = Osc(c.rate())](double t) mutable {
      return 0.6 * ramp(t, 0.005) * decay(t, 0.04) * o.sine(260.0 * (1.0 + 4.0 * t));
    });
  }
}

void oldDie(Canvas& c, Rng& rng) {
  // A long sigh out and a wobbling tone that sinks away.
  render(c, 0.0, 0.95, [&rng, lp = OnePole(c.rate(), 1200.0)](double t) mutable {
    return 0.5 * bump(t, 0.12, 0.95) * lp.low(rng.bipolar());
  });
  const double length = 1.35;
  render(c, 0.12, length, [=, o = Osc(c.rate())](double t) mutable {
    const double x = t / length;
    const double wobble = 1.0 + (0.01 + 0.03 * x) * std::sin(kTwoPi * 5.0 * t);
    const double env = ramp(t, 0.08) * (1.0 - smooth(x));
    return 0.6 * env * o.triangle(392.0 * std::pow(0.45, x) * wobble);
  });
}

void wearClothes(Canvas& c, Rng& rng) {
  // Rustling cloth: band-passed noise whose level flickers grain by grain, then a soft pat.
  const double length = 0.62;
  const int rate = c.rate();
  render(c, 0.0, length,
         [=, &rng, f = Svf(rate), flicker = OnePole(rate, 40.0), target = 0.0,
          left = 0L](double t) mutable {
           if (left-- <= 0) {
             target = std::pow(rng.uniform(), 2.0);
             left = std::lround(rng.between(0.006, 0.02) * rate);
           }
           const double grain = flicker.low(target);
           return 1.6 * bump(t, 0.2, length) * grain * f.band(rng.bipolar(), 3000.0, 0.9);
         });
  thump(c, rng, 0.58, 0.35, 90.0, 0.03);
}

void walk(Canvas& c, Rng& rng) {
  footstep(c, rng, 0.0, 1.0);
}

void laugh1(Canvas& c, Rng& rng) {
  const std::array hz{230.0, 220.0, 205.0, 185.0};
  for (std::size_t i = 0; i < hz.size(); ++i) {
    syllable(c, rng, 0.19 * i, 0.15, kVowelA, hz[i], hz[i] * 0.9, 1.0 - 0.1 * i, 0.4);
  }
}

void laugh2(Canvas& c, Rng& rng) {
  const std::array hz{135.0, 125.0, 112.0};
  for (std::size_t i = 0; i < hz.size(); ++i) {
    syllable(c, rng, 0.26 * i, 0.21, kVowelO, hz[i], hz[i] * 0.92, 1.0 - 0.12 * i, 0.35);
  }
}

void laugh3(Canvas& c, Rng& rng) {
  // A high cackle: quick "hee"s that climb and then fall away.
  const std::array hz{400.0, 430.0, 450.0, 440.0, 410.0, 370.0};
  for (std::size_t i = 0; i < hz.size(); ++i) {
    syllable(c, rng, 0.13 * i, 0.1, kVowelI, hz[i] * 1.05, hz[i], 1.0 - 0.06 * i, 0.5);
  }
}

void ding(Canvas& c, Rng&) {
  // FM bell: the modulation index falls faster than the level, so the strike is bright and the
  // ring pure.
  render(c, 0.0, 1.6, [m = Osc(c.rate()), o = Osc(c.rate())](double t) mutable {
    const double index = 0.3 + 2.5 * decay(t, 0.25);
    return decay(t, 0.42) * o.sinePm(1568.0, index * m.sine(1568.0 * 3.5));
  });
  partial(c, 0.0, 1568.0 * 2.76, 0.15, 0.12);
}

// ---------------------------------------------------------------------------------------------
// Music

struct Note {
  int pitch;      // MIDI note number, or kRest
  double length;  // in the score's step unit
};
constexpr int kRest = -1;

// Lays a melody out from `start`, one step being `stepSeconds`, and hands each sounding note
// its start time, its length in seconds and its frequency.
template <class Play>
void sequence(std::initializer_list<Note> notes, double start, double stepSeconds, Play&& play) {
  double at = start;
  for (const Note& n : notes) {
    if (n.pitch != kRest) play(at, n.length * stepSeconds, midiHz(n.pitch));
    at += n.length * stepSeconds;
  }
}

// Bouncy jig in D major for the menu and the walks: a plucked melody over bass and off-beat
// chords, with a small drum.
constexpr double kMainEighth = 0.2;  // 6/8 at a dotted quarter of 100 per minute
constexpr int kMainBars = 8;
constexpr double kMainSeconds = kMainBars * 6 * kMainEighth;

void musicMain(Canvas& c, Rng& rng) {
  const double e = kMainEighth;
  sequence({{69, 1}, {66, 1}, {69, 1}, {74, 2}, {69, 1}, {71, 1}, {67, 1}, {71, 1}, {74, 2},
            {71, 1}, {69, 1}, {66, 1}, {69, 1}, {78, 1}, {76, 1}, {74, 1}, {73, 1}, {76, 1},
            {73, 1}, {69, 3}, {74, 1}, {78, 1}, {74, 1}, {69, 1}, {66, 1}, {69, 1}, {71, 1},
            {74, 1}, {79, 1}, {78, 1}, {76, 1}, {74, 1}, {76, 1}, {73, 1}, {69, 1}, {76, 1},
            {78, 1}, {76, 1}, {74, 3}, {69, 1}, {71, 1}, {73, 1}},
           0.0, e, [&](double at, double length, double hz) {
             pluck(c, rng, at, length + 0.5, hz, 0.75, 0.75, 1.4);
           });
  struct Bar {
    std::array<int, 3> chord;
    int bass1, bass2;
  };
  const Bar d{{62, 66, 69}, 50, 45};
  const Bar g{{62, 67, 71}, 43, 50};
  const Bar a{{61, 64, 69}, 45, 52};
  const std::array<Bar, kMainBars> bars{d, g, d, a, d, g, a, d};
  for (int b = 0; b < kMainBars; ++b) {
    const double bar = 6 * e * b;
    pluck(c, rng, bar, 0.7, midiHz(bars[b].bass1), 0.3, 0.35, 1.2);
    pluck(c, rng, bar + 3 * e, 0.7, midiHz(bars[b].bass2), 0.25, 0.35, 1.2);
    for (const int beat : {2, 5}) {
      for (std::size_t k = 0; k < 3; ++k) {
        pluck(c, rng, bar + beat * e + 0.008 * k, 0.3, midiHz(bars[b].chord[k]), 0.16, 0.55, 0.6);
      }
    }
    kickDrum(c, bar, 0.25);
    snareDrum(c, rng, bar + 3 * e, 0.15);
    for (int s = 0; s < 6; ++s) hiHat(c, rng, bar + s * e, s % 3 == 0 ? 0.16 : 0.1, 0.02);
    if (b == kMainBars - 1) {
      snareDrum(c, rng, bar + 4 * e, 0.14);
      snareDrum(c, rng, bar + 5 * e, 0.2);
    }
  }
}

// Tense, quicker loop in A minor for a look-back gone wrong: staccato lead, driving bass and a
// busier drum.
constexpr double kFightEighth = 60.0 / 168.0 / 2.0;
constexpr int kFightBars = 8;
constexpr double kFightSeconds = kFightBars * 8 * kFightEighth;

void musicFight(Canvas& c, Rng& rng) {
  const double e = kFightEighth;
  sequence({{69, 2}, {72, 2}, {76, 1}, {74, 1}, {72, 1}, {71, 1},  //
            {69, 2}, {72, 2}, {76, 2}, {77, 1}, {76, 1},           //
            {77, 2}, {76, 2}, {74, 1}, {72, 1}, {74, 1}, {76, 1},  //
            {71, 2}, {68, 2}, {64, 2}, {68, 1}, {71, 1},           //
            {69, 2}, {72, 2}, {76, 1}, {74, 1}, {72, 1}, {71, 1},  //
            {72, 2}, {76, 2}, {81, 2}, {79, 1}, {77, 1},           //
            {77, 2}, {74, 2}, {70, 2}, {74, 1}, {77, 1},           //
            {76, 4}, {68, 1}, {71, 1}, {74, 1}, {76, 1}},
           0.0, e, [&](double at, double length, double hz) {
             squareLead(c, at, std::min(length, e) * 0.6, hz, 0.32);
           });
  const std::array<int, kFightBars> roots{45, 45, 41, 40, 45, 45, 46, 40};
  for (int b = 0; b < kFightBars; ++b) {
    const double bar = 8 * e * b;
    for (int s = 0; s < 8; ++s) {
      const int pitch = roots[b] + (s == 3 || s == 7 ? 12 : 0);
      sawBass(c, bar + s * e, 0.55 * e, midiHz(pitch), 0.45);
      hiHat(c, rng, bar + s * e, s % 2 == 0 ? 0.14 : 0.09, 0.015);
    }
    hiHat(c, rng, bar + 7.5 * e, 0.08, 0.012);
    for (const int s : {0, 3, 4}) kickDrum(c, bar + s * e, 0.7);
    if (b % 2 == 1) kickDrum(c, bar + 6 * e, 0.55);
    for (const int s : {2, 6}) snareDrum(c, rng, bar + s * e, 0.45);
    // A quiet high tremolo on the fifth keeps the tension up.
    const double fifthHz = midiHz(roots[b] + 31);
    render(c, bar, 8 * e, [=, o = Osc(c.rate()), f = Svf(c.rate())](double t) mutable {
      const double trem = 0.5 + 0.5 * std::cos(kTwoPi * t / (e / 2.0));
      const double env = ramp(t, 0.05) * std::min(1.0, (8 * e - t) / 0.05);
      return 0.05 * env * trem * f.low(o.saw(fifthHz), 2000.0);
    });
  }
}

// Slow, sad loop in D minor for the losing scenes: a flute over lute arpeggios and a dark pad.
constexpr double kFailQuarter = 60.0 / 70.0;
constexpr int kFailBars = 4;
constexpr double kFailSeconds = kFailBars * 4 * kFailQuarter;

void musicFail(Canvas& c, Rng& rng) {
  const double q = kFailQuarter;
  sequence({{69, 2},
            {67, 1},
            {65, 1},
            {65, 2},
            {62, 1},
            {65, 1},  //
            {67, 1.5},
            {69, 0.5},
            {70, 1},
            {69, 1},
            {69, 1},
            {67, 1},
            {64, 2}},
           0.0, q,
           [&](double at, double length, double hz) { flute(c, rng, at, length - 0.05, hz, 0.4); });
  const std::array<std::array<int, 8>, kFailBars> arpeggios{{{50, 57, 62, 65, 69, 65, 62, 57},
                                                             {46, 53, 58, 62, 65, 62, 58, 53},
                                                             {43, 50, 55, 58, 62, 58, 55, 50},
                                                             {45, 52, 57, 61, 64, 61, 57, 52}}};
  const std::array<std::array<int, 3>, kFailBars> chords{
      {{53, 57, 62}, {53, 58, 62}, {55, 58, 62}, {52, 57, 61}}};
  const std::array<int, kFailBars> bass{38, 46, 43, 45};
  for (int b = 0; b < kFailBars; ++b) {
    const double bar = 4 * q * b;
    for (int s = 0; s < 8; ++s) {
      pluck(c, rng, bar + s * q / 2, 1.6, midiHz(arpeggios[b][s]), 0.22, 0.45, 2.0);
    }
    for (const int pitch : chords[b]) pad(c, bar, 4 * q - 0.3, midiHz(pitch), 0.07);
    pluck(c, rng, bar, 2.5, midiHz(bass[b]), 0.45, 0.3, 2.5);
    pluck(c, rng, bar + 2 * q, 2.0, midiHz(bass[b]), 0.3, 0.3, 2.5);
    kickDrum(c, bar, 0.25);
    kickDrum(c, bar + 2 * q, 0.18);
  }
}

// Short triumphant fanfare in C major for the happy ending: brass melody, chord stabs, timpani
// and a snare roll that leads back into the top.
constexpr double kWinQuarter = 0.5;
constexpr int kWinBars = 4;
constexpr double kWinSeconds = kWinBars * 4 * kWinQuarter;

void musicWin(Canvas& c, Rng& rng) {
  const double q = kWinQuarter;
  const double third = 1.0 / 3.0;
  sequence({{67, third}, {67, third}, {67, third}, {72, 2},     {76, 1},  //
            {77, 1},     {76, 0.5},   {74, 0.5},   {72, 1},     {69, 1},  //
            {71, third}, {71, third}, {71, third}, {74, 1},     {79, 2},  //
            {76, 1},     {74, third}, {76, third}, {74, third}, {72, 2}},
           0.0, q, [&](double at, double length, double hz) {
             brass(c, at, length * 0.85, hz, 0.45, 0.006, 0.0);
           });
  const std::array<std::array<int, 3>, kWinBars> chords{
      {{55, 60, 64}, {57, 60, 65}, {55, 59, 62}, {55, 60, 64}}};
  const std::array<int, kWinBars> roots{48, 41, 43, 48};
  for (int b = 0; b < kWinBars; ++b) {
    const double bar = 4 * q * b;
    for (const int beat : {1, 2, 3}) {
      for (const int pitch : chords[b])
        brass(c, bar + beat * q, 0.3 * q, midiHz(pitch), 0.1, 0.0, 0.0);
    }
    timpani(c, rng, bar, midiHz(roots[b]), 0.6);
    timpani(c, rng, bar + 2 * q, midiHz(roots[b] + 7), 0.45);
    for (int s = 0; s < 8; ++s) hiHat(c, rng, bar + s * q / 2, 0.08, 0.02);
    for (const int beat : {1, 3}) snareDrum(c, rng, bar + beat * q, 0.3);
  }
  for (int s = 0; s < 4; ++s) snareDrum(c, rng, kWinSeconds - q + s * q / 4, 0.12 + 0.04 * s);
}

// ---------------------------------------------------------------------------------------------
// Catalogue

struct Recipe {
  std::string_view name;
  double seconds;  // canvas length
  bool loop;
  double peak;  // level the clip is scaled to
  void (*make)(Canvas&, Rng&);
};

constexpr std::array kRecipes{
    Recipe{"music_main", kMainSeconds, true, 0.8, musicMain},
    Recipe{"music_fight", kFightSeconds, true, 0.8, musicFight},
    Recipe{"music_fail", kFailSeconds, true, 0.6, musicFail},
    Recipe{"music_win", kWinSeconds, true, 0.8, musicWin},
    Recipe{"whistle", 0.9, false, 0.8, whistle},
    Recipe{"hit", 0.5, false, 0.9, hit},
    Recipe{"hehe", 0.35, false, 0.8, hehe},
    Recipe{"attack_windup", 0.95, false, 0.75, attackWindup},
    Recipe{"steps", 1.1, false, 0.8, steps},
    Recipe{"kill_blow", 0.85, false, 0.9, killBlow},
    Recipe{"kick", 0.7, false, 0.9, kick},
    Recipe{"death_music", 2.75, false, 0.8, deathMusic},
    Recipe{"frog_croak", 1.15, false, 0.85, frogCroak},
    Recipe{"wine_pour", 1.2, false, 0.75, winePour},
    Recipe{"crown_hit", 1.25, false, 0.9, crownHit},
    Recipe{"click", 0.07, false, 0.7, click},
    Recipe{"door_open", 1.5, false, 0.8, doorOpen},
    Recipe{"wear_hat", 0.3, false, 0.75, wearHat},
    Recipe{"eye_move", 0.22, false, 0.6, eyeMove},
    Recipe{"sniff", 0.42, false, 0.7, sniff},
    Recipe{"drink", 0.6, false, 0.8, drink},
    Recipe{"old_die", 1.5, false, 0.75, oldDie},
    Recipe{"wear_clothes", 0.75, false, 0.7, wearClothes},
    Recipe{"walk", 0.14, false, 0.7, walk},
    Recipe{"laugh_1", 0.8, false, 0.8, laugh1},
    Recipe{"laugh_2", 0.8, false, 0.8, laugh2},
    Recipe{"laugh_3", 0.8, false, 0.8, laugh3},
    Recipe{"ding", 1.6, false, 0.75, ding},
};

const Recipe* findRecipe(std::string_view name) {
  const auto it = std::find_if(kRecipes.begin(), kRecipes.end(),
                               [name](const Recipe& r) { return r.name == name; });
  return it == kRecipes.end() ? nullptr : &*it;
}

}  // namespace

const std::vector<std::string>& clipNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const Recipe& r : kRecipes) out.emplace_back(r.name);
    return out;
  }();
  return names;
}

bool isLoopClip(std::string_view name) {
  const Recipe* r = findRecipe(name);
  return r != nullptr && r->loop;
}

std::optional<lb::PcmClip> synthesizeClip(std::string_view name, int sampleRate) {
  const Recipe* recipe = findRecipe(name);
  if (recipe == nullptr || sampleRate < kMinClipRate || sampleRate > kMaxClipRate) {
    return std::nullopt;
  }
  Canvas canvas(sampleRate, recipe->seconds, recipe->loop);
  Rng rng(seedFor(recipe->name));
  recipe->make(canvas, rng);

  const std::vector<double>& mixed = canvas.data();
  double peak = 0.0;
  for (const double v : mixed) peak = std::max(peak, std::abs(v));
  const double scale = peak > 0.0 ? recipe->peak / peak : 0.0;
  lb::PcmClip clip;
  clip.name = std::string(recipe->name);
  clip.sampleRate = sampleRate;
  clip.samples.resize(mixed.size());
  // A one-shot ends on a short fade so that being cut at its last sample never clicks; a loop
  // must not, since its end runs on into its start.
  const std::size_t fade = recipe->loop ? 0 : static_cast<std::size_t>(0.004 * sampleRate);
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    const std::size_t left = mixed.size() - i;
    const double f = left < fade ? static_cast<double>(left) / static_cast<double>(fade) : 1.0;
    clip.samples[i] = static_cast<float>(std::clamp(mixed[i] * scale * f, -1.0, 1.0));
  }
  return clip;
}

}  // namespace lookback
