// Arc cosine that answers 0 above 1 and pi below -1 instead of NaN.
#pragma once

float safe_acos(double x);
