#pragma once
// The file of a tabulated photon spectrum (generate --photon-spectrum FILE):
// a text file of two columns per row, E_gamma (GeV, positive) and its
// relative intensity (at least 0), separated by blanks, tabs or a comma;
// blank lines and lines starting with # are skipped. At least two rows, in
// increasing E_gamma; the generator interpolates linearly between them
// (pep/photon_beam.h).

#include <string>
#include <vector>

namespace pep {

// The most bytes of a spectrum file.
inline constexpr std::size_t largestSpectrumFile = 16 * 1024 * 1024;

// Reads the rows of the file at `path`; an error text naming the file (and
// the line where a row is at fault), empty when read.
std::string readPhotonSpectrumFile(const std::string& path, std::vector<double>& energy_GeV,
                                   std::vector<double>& intensity);

// The same of a file's text, the file named `path` in the errors.
std::string readPhotonSpectrumText(const std::string& path, const std::string& text,
                                   std::vector<double>& energy_GeV, std::vector<double>& intensity);

}  // namespace pep
