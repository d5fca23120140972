/*
 * Base record: its pure virtual destructor gets this body for subclasses.
 */
#include "ruxapilib/BusinessObj.h"

BusinessObj::~BusinessObj() = default;

// The default accepts every record; subclasses override it to throw.
void BusinessObj::validate()
{
}
