// Placeholder: the decimal scanner and the correctly rounded conversion.
#pragma once
