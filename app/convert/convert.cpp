// Conversion driver.
