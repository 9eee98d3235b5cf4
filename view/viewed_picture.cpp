// Built before the main routine starts and destroyed after it returns; defined together in one
// file so that the picture exists before the environments that will point at it.
#include "view/viewed_picture.h"

bmp_float picture;
std::string picture_file_name;
background_lightmap lightmap;
background_spheremap spheremap;
