// Uses libpyrelle through its installed umbrella header only.
#include <pyrelle.h>
#include <utility.h>

#include <cstdio>

int main()
{
    dvd_device d;
    d.drive = "D";
    SpeedData s;
    s.speed = 65535;
    s.text = "Max";
    Log(1, "installed pyrelle host: drive %s, speed %s", d.drive.c_str(), s.text.c_str());
    return d.index == -1 ? 0 : 1;
}
