#include "settings/ApplicationSettings.h"

QStringList ApplicationSettings::getCollumnNames(const ornavel::Document &document)
{
    // Qt keeps empty parts by default, and splitting "" gives {""}: both are what callers expect.
    return document.value(COLUMNS_NAMES_ATTRIBUTE).split(QLatin1Char(','));
}
