// Writes the application's own short sounds as WAV files (16-bit mono PCM):
//   generate_sounds <output directory>
// "commande": two rising notes (a new order); "terminer": three notes (an
// order is ready). Tones with a soft attack and decay, so they do not click.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Samples per second for both sounds; tone lengths, pauses and the header's rates all derive from
// it.
constexpr int kRate = 22050;

// Appends int(seconds * kRate) samples to `out`, so successive calls play one after the other:
// 0.04 s is 882 samples. The octave at 0.3 strength colours the plain sine.
void tone(std::vector<int16_t> &out, double hz, double seconds, double gain)
{
    const int n = int(seconds * kRate);
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double attack = std::min(1.0, t / 0.01);
        // Tied to the note's length: a short or a long note alike ends near exp(-3), about 5 % of
        // its level.
        const double decay = std::exp(-3.0 * t / seconds);
        const double v = std::sin(2 * pi * hz * t) + 0.3 * std::sin(4 * pi * hz * t);
        // The two sines sum to at most 1.3, so the division keeps the wave within ±1. With a gain
        // up to 1 the result fits 16 bits.
        out.push_back(int16_t(std::lround(v / 1.3 * attack * decay * gain * 32767)));
    }
}

void silence(std::vector<int16_t> &out, double seconds)
{
    out.insert(out.end(), size_t(seconds * kRate), 0);
}

void put32(std::FILE *f, uint32_t v)
{
    // Lowest byte first, as WAV requires, whatever the byte order of the machine.
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put16(std::FILE *f, uint16_t v)
{
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

bool writeWav(const std::string &path, const std::vector<int16_t> &samples)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const uint32_t bytes = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8, plus the samples.
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 1);
    put32(f, kRate);
    // Bytes per second: one channel of 2 bytes per sample. It must follow any change of channels
    // or sample width.
    put32(f, kRate * 2);
    put16(f, 2);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
    for (int16_t s : samples)
        put16(f, uint16_t(s));
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: generate_sounds <output directory>\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<int16_t> commande;
    tone(commande, 880.0, 0.16, 0.7);
    silence(commande, 0.04);
    tone(commande, 1318.5, 0.28, 0.7);
    std::vector<int16_t> terminer;
    tone(terminer, 659.3, 0.14, 0.7);
    tone(terminer, 830.6, 0.14, 0.7);
    tone(terminer, 987.8, 0.32, 0.7);
    // The directory must already exist, as fopen does not create it. A failure on the first file
    // skips the second.
    if (!writeWav(dir + "/commande.wav", commande) || !writeWav(dir + "/terminer.wav", terminer)) {
        std::fprintf(stderr, "generate_sounds: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
