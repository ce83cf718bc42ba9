/*
 * Supplies the marker for exported symbols, empty without GNU C.
 */
#ifndef KORVEL_EXPORT_H
#define KORVEL_EXPORT_H

#if defined(__GNUC__)
/* Stays exported even under -fvisibility=hidden. */
#define KORVEL_EXPORT __attribute__((visibility("default")))
#else
#define KORVEL_EXPORT
#endif

#endif
