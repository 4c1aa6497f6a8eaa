/* pep/export.h: PEP_API marks each function of the public interface, in
 * every header of include/pep/ (the C++ headers and the C headers pep/pep.h
 * and pep/pep_lepton.h). The shared library is built with hidden visibility,
 * so these are the only names it exports; everything else stays inside it.
 * Plain C, as the C headers include it. */
#ifndef PEP_EXPORT_H
#define PEP_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define PEP_API __attribute__((visibility("default")))
#else
#define PEP_API
#endif

#endif
