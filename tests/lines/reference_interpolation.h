// The interpolated row computed pixel by pixel, step by step in the order
// in which the rule is stated: edges first, then every interior pixel in
// ascending order, the transition rule called with (R, D) and then (D, R).
// Rows narrower than 3 pixels hold R OR D.
#ifndef ZORB_TESTS_REFERENCE_INTERPOLATION_H
#define ZORB_TESTS_REFERENCE_INTERPOLATION_H

#include <vector>

namespace zorb::testing {

inline void referenceTransition(const std::vector<int> &f, const std::vector<int> &s, int p,
                                std::vector<int> &out) {
    if (f[p - 1] == 1 || f[p] == 1 || f[p + 1] == 1)
        return;
    if (out[p] == 1) {
        if (s[p - 1] == 0 || s[p + 1] == 0 || (s[p - 2] == 0 && f[p + 2] == 0) ||
            (s[p + 2] == 0 && f[p - 2] == 0))
            out[p] = 0;
    }
    if (out[p - 1] == 1 && s[p - 3] == 0)
        out[p - 1] = 0;
    if (s[p + 3] == 0)
        out[p + 1] = 0;
}

inline std::vector<int> referenceInterpolation(const std::vector<int> &r, const std::vector<int> &d) {
    const int width = static_cast<int>(r.size());
    std::vector<int> out(r.size(), 1);
    for (int k = 0; k < 3; ++k)
        for (int p : {k, width - 1 - k})
            if (p >= 0 && p < width && r[p] == 0 && d[p] == 0)
                out[p] = 0;
    for (int p = 3; p <= width - 4; ++p) {
        if (r[p] != d[p]) {
            referenceTransition(r, d, p, out);
            referenceTransition(d, r, p, out);
        } else if (r[p] == 0) {
            out[p] = 0;
        }
    }
    return out;
}

} // namespace zorb::testing

#endif
