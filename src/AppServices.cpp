/*
 * Holds the one AppServices of the process, built on first use.
 */
#include "AppServices.h"

AppServices& AppServices::instance() {
    static AppServices services;
    return services;
}
