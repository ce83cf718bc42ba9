/* A do-nothing engine for the binding's tests: every entry point answers
 * 0 (Hwe_Init writes a recognisable handle). Built in variants that leave
 * entries out. */
#include "vso_hwe.h"

/* Its address serves as the handle; the value is not used. */
static int stubHandle;

int Hwe_Init(int reserved1, int reserved2, HweHandle* handle)
{
    *handle = &stubHandle;
    return 0;
}
int Hwe_RegisterCallback(HweHandle h, HweEventCallback callback, void* context)
{
    return 0;
}
int Hwe_SetDontAutoEject(HweHandle h, int dontEject)
{
    return 0;
}
int Hwe_Free(HweHandle h)
{
    return 0;
}
int Hwe_GetDvdWritersCount(HweHandle h)
{
    return 0;
}
int Hwe_GetDvdWriterName(HweHandle h, int index, char* buffer, int size)
{
    return 0;
}
int Hwe_SetWriter(HweHandle h, int index)
{
    return 0;
}
int Hwe_SetWriteSpeed(HweHandle h, int kbps)
{
    return 0;
}
int Hwe_SetIsoPath(HweHandle h, const char* path)
{
    return 0;
}
int Hwe_SetStrictMediaEnforcment(HweHandle h, int strict)
{
    return 0;
}
int Hwe_StartWriting(HweHandle h, const char* videoTsPath, const char* label)
{
    return 0;
}
#ifndef STUB_OMIT_BLANK
int Hwe_Blank(HweHandle h, int quick, int eject)
{
    return 0;
}
#endif
int Hwe_OpenTray(HweHandle h)
{
    return 0;
}
int Hwe_CloseTray(HweHandle h)
{
    return 0;
}
int Hwe_GetMediaStatus(HweHandle h)
{
    return 0;
}
uint32_t Hwe_EmptyMediaSize(HweHandle h)
{
    return 0;
}
int Hwe_GetWriteSpeeds(HweHandle h, int* speeds, int count)
{
    return 0;
}
int Hwe_GetMediaWriteSpeeds(HweHandle h, float* multiples, int count)
{
    return 0;
}

#ifndef STUB_OMIT_NEUTRAL
#define STUB_NEUTRAL(name) \
    int name(HweHandle h) \
    { \
        return 0; \
    }
HWE_NEUTRAL_ENTRY_POINTS(STUB_NEUTRAL)
#endif
