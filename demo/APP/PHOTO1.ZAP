PHOTO1 host data file, format 3¬
Camera=Demo body 7¬
Owner=Quillora demo¬
Lens=50 mm f/1.4¬
Notes=a record of two lines,
Notes=¬ inside a line is data¬
Metering=centre-weighted¬
Film=ISO 100¬
Counter=0012¬
CAPS=DEMO-BODY-7 FW 2.31 .....................................................................150A170D1C0C0A19|FLAGS-00000000|000000000000080B101620000000000000000502010000000000000000000000000032193C1E0F08040281000000000000¬
57389¬
Reserved=¬
Landscape¬
End¬
