#pragma once
// Base of the popup pages: the account module's popup page (450 × 450 points in the popup,
// containerView of that size at the origin for subclasses to build in).
#include "account/KXPopupPage.h"

using KXSTPBaseController = KXPopupPage;
