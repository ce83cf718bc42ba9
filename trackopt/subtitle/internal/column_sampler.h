// Rows of a scaled image sampled from rows of its source through one map of
// columns (target column x takes source column columns[x]), the same for
// every row of the image. On AVX-512 each run of sixteen target pixels is
// one permutation of a window of 32 source pixels, where the scale lets the
// run's columns fit such a window (a scale of at least about a half).
#ifndef KORVEL_COLUMN_SAMPLER_H
#define KORVEL_COLUMN_SAMPLER_H

#include <cstdint>
#include <vector>

namespace internalsub {

class ColumnSampler {
public:
    // Readable pixels a source row needs past its last one (read, not used).
    static constexpr int kRowPadding = 32;

    // columns: one entry for each target column, each in [0, sourceWidth),
    // never decreasing.
    explicit ColumnSampler(std::vector<int> columns);

    // dst[x] = row[columns[x]] for every target column; row holds the
    // source row followed by kRowPadding readable pixels.
    void sample(const uint32_t* row, uint32_t* dst) const;

    // The same without the vector body, for the tests that compare them.
    void samplePlain(const uint32_t* row, uint32_t* dst) const;

    // True when sample uses the vector body.
    bool vectorised() const { return vector_; }

private:
    std::vector<int> columns_;
    // Per run of sixteen target pixels: its first source column, or -1 when
    // its columns do not fit one window; and the columns relative to it.
    std::vector<int> windowStart_;
    std::vector<uint8_t> oneRegister_; // the run spans fewer than sixteen source columns
    std::vector<int32_t> offsets_;
    bool vector_ = false;
};

} // namespace internalsub

#endif
