/*
 * Defines the one statistics object that the header's extern declaration refers to.
 */
#include "view/loaded_statistics.h"

picture_statistics loaded_statistics;
