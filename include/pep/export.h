/* pep/export.h: PEP_API marks each function of the public interface (the C++
 * headers pep/evaluation.h and pep/batch.h and the C header pep/pep.h). The
 * shared library is built with hidden visibility, so these are the only
 * names it exports; everything else stays inside it. Plain C, as pep/pep.h
 * includes it. */
#ifndef PEP_EXPORT_H
#define PEP_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define PEP_API __attribute__((visibility("default")))
#else
#define PEP_API
#endif

#endif
