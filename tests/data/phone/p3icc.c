// Used by make-fixtures.sh. Writes a Display P3 profile: P3 primaries, D65 white, the sRGB tone curve.
#include <lcms2.h>
int main(int argc, char **argv)
{
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    double params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve *curve = cmsBuildParametricToneCurve(NULL, 4, params);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsMLU *desc = cmsMLUalloc(NULL, 1);
    cmsMLUsetASCII(desc, "en", "US", "Display P3");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
    cmsSetProfileVersion(p, 4.3);
    return cmsSaveProfileToFile(p, argv[1]) ? 0 : 1;
}
