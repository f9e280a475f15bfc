#pragma once
// The resampling filters of the two-pass scaler: the weight of a sample at distance x, measured in pixels
// of the scaled line. Each is zero beyond its width, which is the half-width of the support the scaler
// samples. With the widths the scaler gives them (box, Hamming and Blackman 0.5, bilinear 1), all but the
// Gaussian fall to half their peak at half a pixel (the box is one half on its edge), so that a 2x reduction
// weighs each neighbour of a source pixel half as much as the pixel, and a pattern at the source's finest
// period reduces to its mean. None has negative lobes.

class CVrRasterFilter {
public:
    explicit CVrRasterFilter(double width) : m_dWidth(width) {}
    virtual ~CVrRasterFilter() = default;

    double GetWidth() const { return m_dWidth; }
    virtual double Filter(double x) const = 0;

protected:
    double m_dWidth;
};

// 1 inside, one half on the edge.
class CBoxFilter : public CVrRasterFilter {
public:
    explicit CBoxFilter(double width = 0.5) : CVrRasterFilter(width) {}
    double Filter(double x) const override;
};

// The triangle 1 - |x| / width.
class CBilinearFilter : public CVrRasterFilter {
public:
    explicit CBilinearFilter(double width = 1.0) : CVrRasterFilter(width) {}
    double Filter(double x) const override;
};

// The normal curve of deviation one half, cut at the width.
class CGaussianFilter : public CVrRasterFilter {
public:
    explicit CGaussianFilter(double width = 3.0) : CVrRasterFilter(width) {}
    double Filter(double x) const override;
};

// The Hamming window 0.54 + 0.46 cos(2 pi t), stretched so that it falls to half at the width.
class CHammingFilter : public CVrRasterFilter {
public:
    explicit CHammingFilter(double width = 0.5) : CVrRasterFilter(width) {}
    double Filter(double x) const override;
};

// The Blackman window 0.42 + 0.5 cos(2 pi t) + 0.08 cos(4 pi t), stretched likewise.
class CBlackmanFilter : public CVrRasterFilter {
public:
    explicit CBlackmanFilter(double width = 0.5) : CVrRasterFilter(width) {}
    double Filter(double x) const override;
};
