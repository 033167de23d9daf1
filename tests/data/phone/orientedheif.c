// Used by make-fixtures.sh. Encodes a binary PPM picture as HEIF (HEVC) or AVIF (AV1), as stored, with the
// transformation boxes (irot/imir) of an EXIF orientation, and optionally an EXIF block
// that states the same orientation, as phones write both.
// Usage: orientedheif in.ppm out.heic|out.avif ORIENTATION [exif]
#include <libheif/heif.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    FILE *f = fopen(argv[1], "rb");
    int w, h, max;
    if (!f || fscanf(f, "P6 %d %d %d", &w, &h, &max) != 3)
        return 1;
    fgetc(f);
    struct heif_image *image;
    heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
    int stride;
    uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < h; ++y)
        if (fread(plane + y * stride, 3, w, f) != (size_t)w)
            return 1;
    const int avif = strstr(argv[2], ".avif") != NULL;
    struct heif_context *ctx = heif_context_alloc();
    struct heif_encoder *encoder;
    heif_context_get_encoder_for_format(ctx, avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 90);
    struct heif_encoding_options *options = heif_encoding_options_alloc();
    options->image_orientation = (enum heif_orientation)atoi(argv[3]);
    struct heif_image_handle *handle;
    struct heif_error e = heif_context_encode_image(ctx, image, encoder, options, &handle);
    if (e.code)
        return fprintf(stderr, "%s\n", e.message), 1;
    if (argc > 4) {
        const unsigned char exif[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                                      0, (unsigned char)atoi(argv[3]), 0, 0, 0, 0, 0, 0};
        heif_context_add_exif_metadata(ctx, handle, exif, sizeof exif);
    }
    e = heif_context_write_to_file(ctx, argv[2]);
    if (e.code)
        return fprintf(stderr, "%s\n", e.message), 1;
    return 0;
}
